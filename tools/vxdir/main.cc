// vxdir: makes and checks the directory files that vxqth searches.
#include <limits.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/directory_show.h"
#include "tools/vxdir/memory_budget.h"
#include "tools/vxdir/places/place_sources.h"
#include "tools/vxdir/table_build.h"
#include "tools/vxdir/uls_build.h"
#include "tools/vxdir/vxdir_message.h"

#ifndef VXDIR_VERSION
#define VXDIR_VERSION "unknown"
#endif

// STATUS_REFUSED: build-uls refused ISED's list given with --canada (its
// header, or most of its rows), not for a fault of the machine or of the
// FCC's archives: the refresh then builds without it.
enum {
  STATUS_OK = 0,
  STATUS_FAILED = 1,
  STATUS_USAGE = 2,
  STATUS_REFUSED = 3,
  SOURCES_MAX = 64,
  MMAP_FROM = 128 * 1024
};

// A command's words after its name: the sources, the -o FILE, build's
// --credit TEXT and build-uls's options.
struct command_line {
  const char *sources[SOURCES_MAX];
  int source_count;
  const char *output;
  const char *credit;
  uls_options uls;
  const char *white_pages[SOURCES_MAX];  // build-uls's --white-pages files
  int *canada_refused;  // build-uls: set when it refused the --canada list or a WP file
};

struct command {
  const char *name;
  const char *arguments;
  const char *summary;
  int wants_output;  // takes -o FILE
  int wants_credit;  // takes --credit TEXT
  int wants_uls;     // takes --strict, --report FILE, --memory SIZE, --canada FILE and --places FILE
  int min_sources, max_sources;
  int (*run)(Disk *disk, const command_line *line);
};

static int run_build(Disk *disk, const command_line *line) {
  place_build places;
  char temp[PATH_MAX + 32];
  if (!places_prepare(&places, disk, line->uls.places_paths, line->uls.places_count, line->output, temp, sizeof temp))
    return 0;
  if (!build_from_table(disk, line->sources[0], line->output, line->credit)) {
    if (temp[0] != '\0') disk->unlink(temp);
    return 0;
  }
  if (!places_install(disk, line->output, temp)) return 0;
  print_place_summary(stdout, &places);
  return 1;
}

static int run_build_uls(Disk *disk, const command_line *line) {
  // White pages alone need no licence database.
  if (line->source_count == 0)
    return build_from_uls_told(disk, nullptr, nullptr, 0, line->output, &line->uls, line->canada_refused);
  return build_from_uls_told(disk, line->sources[0], line->sources + 1, line->source_count - 1, line->output,
                             &line->uls, line->canada_refused);
}

static int run_check(Disk *, const command_line *line) { return check_directory(line->sources[0], stdout) == 0; }

static int run_show(Disk *, const command_line *line) {
  return show_calls(line->sources[0], line->sources + 1, line->source_count - 1, stdout);
}

// One entry a command.
static const command commands[] = {
    {"build", "TABLE -o FILE [--credit TEXT] [--places FILE]...", "directory from a text table", 1, 1, 0, 1, 1, run_build},
    {"build-uls", "[DATABASE [DAILY...]] -o FILE [--canada FILE] [--strict]",
     "directory from the US and Canadian lists and white pages", 1, 0, 1, 0, SOURCES_MAX,
     run_build_uls},
    {"check", "FILE", "verify a directory file; status 0 only when clean", 0, 0, 0, 1, 1, run_check},
    {"show", "FILE CALL...", "the answers a user gets; status 0 when all are found", 0, 0, 0, 2, SOURCES_MAX,
     run_show},
};

// The synopsis alone after a mistake; with `full`, the whole help.
static void usage(FILE *out, int full) {
  fprintf(out, "usage: vxdir COMMAND ARGUMENTS\n");
  for (const command &c : commands) fprintf(out, "       vxdir %s %s\n", c.name, c.arguments);
  fprintf(out, "       vxdir --help | --version\n");
  if (!full) return;
  fprintf(out, "\n");
  for (const command &c : commands) fprintf(out, "  %-10s %s\n", c.name, c.summary);
  fprintf(out,
          "TABLE: one entry a line, twelve fields separated by '|':\n"
          "  call|first name|middle initial|last name|name suffix|street|city|\n"
          "  state|ZIP|class code|two-character code|date YYYY-MM-DD\n"
          "  '#' lines and blank lines are skipped; --credit TEXT sets the credit line.\n"
          "DATABASE: the weekly l_amat.zip, or a folder of its files (HD.dat, EN.dat,\n"
          "  AM.dat); each DAILY archive or folder is applied after it, in order. A\n"
          "  row that cannot be read leaves its licence out; --report FILE lists each\n"
          "  one, --strict stops at the first. --memory SIZE (bytes, or K, M, G) bounds\n"
          "  what it holds unsorted. --canada FILE adds ISED's list of Canada, and\n"
          "  --white-pages FILE (any number, DATABASE then optional) WP.cfg or WP lines.\n"
          "--places FILE (build too): the ZCTA gazetteer or GeoNames' CA.zip, for grid.\n"
          "FILE, its indexes FILE.names, FILE.calls and FILE.places: written in full,\n"
          "then renamed. Status: 0 done, 1 failed, 2 usage, 3 refused --canada or WP.\n");
}

static int usage_error(const char *format, const char *word) {
  message(format, word);
  usage(stderr, 0);
  return STATUS_USAGE;
}

static int parse_command_line(const command *c, int argc, char **argv, command_line *line) {
  *line = command_line();
  int options_done = 0;
  for (int i = 0; i < argc; i++) {
    const char *word = argv[i];
    if (!options_done && strcmp(word, "--") == 0) {
      options_done = 1;
    } else if (!options_done && c->wants_output && strcmp(word, "-o") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a file name", word);
      line->output = argv[++i];
    } else if (!options_done && c->wants_credit && strcmp(word, "--credit") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a text", word);
      line->credit = argv[++i];
    } else if (!options_done && c->wants_uls && strcmp(word, "--report") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a file name", word);
      line->uls.report_path = argv[++i];
    } else if (!options_done && c->wants_uls && strcmp(word, "--memory") == 0) {
      uint64_t bytes;
      if (i + 1 >= argc) return usage_error("%s needs a size", word);
      if (!parse_memory_size(argv[++i], &bytes) || bytes > SIZE_MAX)
        return usage_error("--memory takes a size in bytes, or with K, M or G after it, not '%s'", argv[i]);
      line->uls.sort_memory = (size_t)bytes;
    } else if (!options_done && c->wants_uls && strcmp(word, "--canada") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a file name", word);
      line->uls.canada_path = argv[++i];
    } else if (!options_done && (c->wants_uls || c->wants_credit) && strcmp(word, "--places") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a file name", word);
      if (line->uls.places_count >= PLACE_SOURCES_MAX) return usage_error("too many --places at '%s'", argv[i + 1]);
      line->uls.places_paths[line->uls.places_count++] = argv[++i];
    } else if (!options_done && c->wants_uls && strcmp(word, "--white-pages") == 0) {
      if (i + 1 >= argc) return usage_error("%s needs a file name", word);
      if (line->uls.white_pages_count >= SOURCES_MAX) return usage_error("too many arguments at '%s'", word);
      line->white_pages[line->uls.white_pages_count++] = argv[++i];
    } else if (!options_done && c->wants_uls && strcmp(word, "--strict") == 0) {
      line->uls.strict = 1;
    } else if (!options_done && word[0] == '-' && word[1] != '\0') {
      return usage_error("unknown option %s", word);
    } else if (line->source_count >= c->max_sources) {
      return usage_error("too many arguments at '%s'", word);
    } else {
      line->sources[line->source_count++] = word;
    }
  }
  line->uls.white_pages_paths = line->white_pages;
  if (line->source_count < c->min_sources) return usage_error("%s: missing arguments", c->name);
  // The licence database may be left out only for white pages alone.
  if (c->wants_uls && line->source_count == 0 && line->uls.white_pages_count == 0)
    return usage_error("%s: missing arguments", c->name);
  if (c->wants_output && !line->output) return usage_error("%s: missing -o FILE", c->name);
  return STATUS_OK;
}

// Standard output goes to a pipe or a file often enough: a write that
// failed must not end in status 0.
static int finish(int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    message("write to standard output failed");
    return STATUS_FAILED;
  }
  return status;
}

int main(int argc, char **argv) {
  // build-uls grows its buffers of rows and frees them when they go to
  // disk. Left to adjust itself, the allocator would take blocks up to
  // 32 MiB from the heap after the first large one is freed, and keep
  // what is freed there: a build held to 16 MiB would take twice that.
  // Mapped blocks go back at once and grow in place.
  mallopt(M_MMAP_THRESHOLD, MMAP_FROM);
  if (argc < 2) {
    usage(stderr, 0);
    return STATUS_USAGE;
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    usage(stdout, 1);
    return finish(STATUS_OK);
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("vxdir %s\n", VXDIR_VERSION);
    return finish(STATUS_OK);
  }
  for (const command &c : commands) {
    if (strcmp(argv[1], c.name) != 0) continue;
    command_line line;
    int status = parse_command_line(&c, argc - 2, argv + 2, &line);
    if (status != STATUS_OK) return status;
    RealDisk disk;
    int refused = 0;
    line.canada_refused = &refused;
    if (c.run(&disk, &line)) return finish(STATUS_OK);
    return finish(refused ? STATUS_REFUSED : STATUS_FAILED);
  }
  return usage_error("unknown command '%s'", argv[1]);
}
