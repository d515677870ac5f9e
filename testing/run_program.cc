#include "testing/run_program.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::vector<port_record> program_result::records() const {
  std::vector<port_record> found;
  for (size_t i = 0; i + 4 <= port_raw.size(); i += 4) {
    const unsigned char *r = (const unsigned char *)port_raw.data() + i;
    found.push_back({(unsigned)(r[0] | r[1] << 8), (unsigned)(r[2] | r[3] << 8)});
  }
  return found;
}

std::string program_result::transmitted() const {
  std::string text;
  for (const port_record &r : records())
    if ((r.ax >> 8) == 0x01) text += (char)(r.ax & 0xFF);
  return text;
}

std::string program_result::record_text() const {
  std::string text;
  char line[64];
  for (const port_record &r : records()) {
    if ((r.ax >> 8) == 0x01) snprintf(line, sizeof line, "tx %04x %02x\n", r.dx, r.ax & 0xFF);
    else if (r.ax == 0x0500) snprintf(line, sizeof line, "pre %04x\n", r.dx);
    else if (r.ax == 0x0600) snprintf(line, sizeof line, "post %04x\n", r.dx);
    else snprintf(line, sizeof line, "ax=%04x dx=%04x\n", r.ax, r.dx);
    text += line;
  }
  return text;
}

static std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options) {
  program_result result;
  std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr", in_path = dir + "/.stdin";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << options.input;
  }
  int port[2] = {-1, -1};
  if (options.port_pipe && pipe(port) != 0) return result;

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.port_pipe) {
      dup2(port[1], 3);
    } else {
      close(3);
    }
    for (int fd = 4; fd < 256; fd++) close(fd);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  if (options.port_pipe) {
    close(port[1]);
    if (options.close_port_early) {
      close(port[0]);
    } else {
      char buf[4096];
      ssize_t n;
      while ((n = read(port[0], buf, sizeof buf)) > 0) result.port_raw.append(buf, (size_t)n);
      close(port[0]);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  unlink(in_path.c_str());
  return result;
}
