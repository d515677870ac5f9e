#include "tools/vxdir/fcc/uls_placement.h"

#include <string.h>

// A bound on the tries for one row: a row of many empty fields and many
// bars could otherwise be placed in tens of thousands of ways that read
// the same. Real rows need a few hundred at most.
enum { PLACE_WORK_MAX = 20000 };

// Whether the bar before the row's field k (k >= 1) has a space beside it.
static int spaced_bar(const place_search *s, int k) {
  const field_span &before = s->fields[k - 1];
  const field_span &after = s->fields[k];
  return (before.length > 0 && before.text[before.length - 1] == ' ') || (after.length > 0 && after.text[0] == ' ');
}

// Layout field i (from 0) on the row's fields j to j + w - 1, coming with
// `marks`; returns -1 when it does not fit, else the marks after it.
static int field_fits(const place_search *s, int i, int j, int w, int marks) {
  int shape = s->layout->shape[i];
  if (w > 1 && shape != SHAPE_TEXT) return -1;
  if (j + w > s->count) return -1;
  if (w == 1 && !field_has_shape(shape, s->fields[j])) return -1;
  // A bar typed into a field has text on both sides of it; a run that
  // begins or ends with an empty field would let the fields before it move
  // over an empty one. Only empty fields together (a stray empty field)
  // make an empty run.
  if (w > 1 && (s->fields[j].length == 0 || s->fields[j + w - 1].length == 0)) {
    for (int k = j; k < j + w; k++)
      if (s->fields[k].length > 0) return -1;
  }
  if (!s->prefer_spaced) return 0;
  for (int k = j + 1; k < j + w; k++)
    if (!spaced_bar(s, k)) marks |= MARK_UNSPACED_TEXT;
  // The bar after the field separates it from the next one (or from the
  // fields a newer format adds).
  if (j + w < s->count && spaced_bar(s, j + w)) marks |= MARK_SPACED_SEPARATOR;
  if (marks == (MARK_UNSPACED_TEXT | MARK_SPACED_SEPARATOR)) return -1;
  return marks;
}

// The widest run layout field i may take at row field j: the fields after
// it need one each.
static int widest(const place_search *s, int i, int j) {
  int left = s->count - j - (s->layout->fields - i - 1);
  return left < 1 ? 0 : left;
}

static int tail_fits(place_search *s, int i, int j, int marks) {
  if (i == s->layout->fields) return 1;  // the rest, if any, come after the layout
  signed char &known = s->tail[i][j - i][marks];
  if (known >= 0) return known;
  int fits = 0;
  int most = widest(s, i, j);
  for (int w = 1; w <= most && !fits; w++) {
    int after = field_fits(s, i, j, w, marks);
    fits = after >= 0 && tail_fits(s, i + 1, j + w, after);
  }
  known = (signed char)fits;
  return fits;
}

// Letters and digits of a span, upper case, into out (bounded).
static size_t letters_of(field_span span, char *out, size_t size, size_t at) {
  for (size_t i = 0; i < span.length && at + 1 < size; i++) {
    unsigned char ch = fold_byte((unsigned char)span.text[i]);
    if (ch >= 'a' && ch <= 'z') ch = (unsigned char)(ch - 'a' + 'A');
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) out[at++] = (char)ch;
  }
  out[at] = '\0';
  return at;
}

// A layout field's text in the row, bars and all.
static field_span placed_span(const place_search *s, int i) {
  const field_span &from = s->fields[s->start[i]];
  const field_span &to = s->fields[s->start[i] + s->width[i] - 1];
  field_span span = {from.text, (size_t)(to.text + to.length - from.text)};
  return span;
}

static int names_fit(const place_search *s) {
  const row_layout *l = s->layout;
  if (l->entity_name == 0) return 1;
  enum { NAME_MAX = 256 };
  char person[NAME_MAX], initial[NAME_MAX], entity[NAME_MAX];
  size_t last = letters_of(placed_span(s, l->last_name - 1), person, sizeof person, 0);
  size_t both = letters_of(placed_span(s, l->first_name - 1), person, sizeof person, last);
  if (both == 0) return 1;  // no personal name: a club, known by its entity name alone
  size_t i = letters_of(placed_span(s, l->initial - 1), initial, sizeof initial, 0);
  size_t e = letters_of(placed_span(s, l->entity_name - 1), entity, sizeof entity, 0);
  if (e < both || memcmp(entity, person, both) != 0) return 0;
  // Some entity names leave the initial out; one that has more says it.
  return e == both || (e - both >= i && memcmp(entity + both, initial, i) == 0);
}

// Appends a layout field's text: the run of row fields with one space
// where each bar was, the spaces beside it dropped.
static void append_field(std::string *out, const place_search *s, int i) {
  size_t begin = out->size();
  for (int k = s->start[i]; k < s->start[i] + s->width[i]; k++) {
    const field_span &piece = s->fields[k];
    size_t from = 0;
    if (k > s->start[i]) {
      while (out->size() > begin && (*out)[out->size() - 1] == ' ') out->resize(out->size() - 1);
      while (from < piece.length && piece.text[from] == ' ') from++;
      if (from == piece.length) continue;
      if (out->size() > begin) *out += ' ';
    }
    out->append(piece.text + from, piece.length - from);
  }
}

// The first `count` layout fields as placed, joined by bars.
static void join_fields(const place_search *s, int count, std::string *out) {
  out->clear();
  for (int i = 0; i < count; i++) {
    if (i > 0) *out += '|';
    append_field(out, s, i);
  }
}

static void search_read(place_search *s, int i, int j, int marks) {
  if (s->found >= 2) return;
  if (i == s->layout->fields_read) {
    if (!tail_fits(s, i, j, marks) || !names_fit(s)) return;
    join_fields(s, s->layout->fields_read, &s->reading);
    if (s->found == 0) {
      s->first = s->reading;
      memcpy(s->first_width, s->width, sizeof s->width);
      s->first_marks = marks;
      s->found = 1;
    } else if (s->reading != s->first) {
      s->found = 2;
    }
    return;
  }
  int most = widest(s, i, j);
  for (int w = 1; w <= most && s->found < 2; w++) {
    if (++s->work > PLACE_WORK_MAX) return;
    int after = field_fits(s, i, j, w, marks);
    if (after < 0) continue;
    s->start[i] = j;
    s->width[i] = w;
    search_read(s, i + 1, j + w, after);
  }
}

static int search(place_search *s, int prefer_spaced) {
  s->prefer_spaced = prefer_spaced;
  s->found = 0;
  s->work = 0;
  memset(s->tail, -1, sizeof s->tail);
  search_read(s, 0, 0, 0);
  return s->work > PLACE_WORK_MAX ? -1 : s->found;
}

int place_fields(place_search *scratch, const row_layout *layout, const field_span *fields, int count,
                 std::string *out) {
  int extra = count - layout->fields;
  if (extra > PLACE_EXTRA_MAX) return PLACED_TOO_MANY;
  if (extra < 1 || layout->fields > LAYOUT_FIELDS_MAX) return PLACED_NONE;
  place_search &s = *scratch;
  s.layout = layout;
  s.fields = fields;
  s.count = count;
  s.extra = extra;
  int found = search(&s, 0);
  if (found < 0) return PLACED_TOO_MANY;
  if (found == 0) return PLACED_NONE;
  if (found > 1) {
    found = search(&s, 1);
    if (found < 0) return PLACED_TOO_MANY;
    if (found != 1) return PLACED_SEVERAL;
  }

  // The reading found: the read fields as they were placed, the rest on
  // the first way that fits.
  memcpy(s.width, s.first_width, sizeof s.width);
  int j = 0;
  for (int i = 0; i < layout->fields_read; i++) {
    s.start[i] = j;
    j += s.width[i];
  }
  int marks = s.first_marks;
  for (int i = layout->fields_read; i < layout->fields; i++) {
    int most = widest(&s, i, j);
    int w = 1, after = 0;
    for (; w <= most; w++) {
      after = field_fits(&s, i, j, w, marks);
      if (after >= 0 && tail_fits(&s, i + 1, j + w, after)) break;
    }
    s.start[i] = j;
    s.width[i] = w;
    j += w;
    marks = after;
  }
  join_fields(&s, layout->fields, out);
  return PLACED;
}

const char *placement_text(int result) {
  switch (result) {
    case PLACED: return "placed by the shapes of the fields";
    case PLACED_NONE: return "no placement of them fits";
    case PLACED_SEVERAL: return "more than one placement of them fits";
    case PLACED_TOO_MANY: return "too many to place";
  }
  return "?";
}
