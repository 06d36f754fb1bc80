/*
 * The INI line reader shared by every configuration file.
 *
 * Each line is split into section, key and value and handed to a callback
 * owned by the file's module, which gives the key its meaning. The reader
 * keeps no state between files and allocates nothing: its buffers live on
 * its own stack, and a line longer than the line buffer is simply read in
 * pieces, each piece counting as a line of its own.
 */
#include "config/ini.h"

#include <cctype>
#include <cstring>
#include "common.h"

#define INI_MAX_LINE 200
#define INI_MAX_SECTION 50
#define INI_MAX_NAME 50

static const char utf8_bom[] = "\xEF\xBB\xBF";

static bool is_space(char c)
{
    return isspace((unsigned char)c) != 0;
}

/* Strip trailing white space in place. */
static char *rstrip(char *s)
{
    char *p = s + strlen(s);
    while (p > s && is_space(p[-1]))
        *--p = '\0';
    return s;
}

static char *lskip(char *s)
{
    while (*s && is_space(*s))
        s++;
    return s;
}

/* The first `c` in `s`, or the ';' that opens an inline comment (one that
 * follows white space), or the end of the string. `after_space` says
 * whether the character before `s` in the line was white space. */
static char *find_char_or_comment(char *s, char c, bool after_space)
{
    while (*s && *s != c && !(after_space && *s == ';')) {
        after_space = is_space(*s);
        s++;
    }
    return s;
}

static void copy_cut(char *dst, const char *src, size_t size)
{
    size_t n = strlen(src);
    if (n > size - 1)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* fgets() into `buf`; a line that exactly filled the buffer leaves its line
 * end behind, which is consumed here so that it does not count as a line. */
static char *read_line(char *buf, FILE *file)
{
    if (!fgets(buf, INI_MAX_LINE, file))
        return nullptr;
    size_t len = strlen(buf);
    if (len == INI_MAX_LINE - 1 && buf[len - 1] != '\n') {
        int c = getc(file);
        if (c == '\r') {
            int c2 = getc(file);
            if (c2 != '\n' && c2 != EOF)
                ungetc(c2, file);
        } else if (c != '\n' && c != EOF) {
            ungetc(c, file);
        }
    }
    return buf;
}

/* Returns 1 when the line was accepted, 0 when it is an error, -1 when the
 * callback asked to stop. */
static int parse_line(char *line, char *section, char *prev_name, ini_handler_t handler, void *user)
{
    char *start = lskip(rstrip(line));
    if (*start == '\0' || *start == ';' || *start == '#')
        return 1;

    if (*start == '[') {
        char *end = find_char_or_comment(start + 1, ']', false);
        if (*end != ']')
            return 0;
        *end = '\0';
        copy_cut(section, start + 1, INI_MAX_SECTION);
        prev_name[0] = '\0';
        return 1;
    }

    char *end = find_char_or_comment(start, '=', false);
    if (*end != '=')
        end = find_char_or_comment(start, ':', false);
    if (*end != '=' && *end != ':')
        return 0;
    *end = '\0';
    char *name = rstrip(start);
    char *value_start = end + 1;
    char *value = lskip(value_start);
    /* The ';' of "key = ; note" follows the blank after the separator. */
    bool after_space = value > value_start;
    char *comment = find_char_or_comment(value, '\0', after_space);
    *comment = '\0';
    rstrip(value);

    copy_cut(prev_name, name, INI_MAX_NAME);
    int ret = handler(user, section, name, value);
    if (ret == 1)
        return 1;
    return ret == -1 ? -1 : 0;
}

int ini_parse_file(FILE *file, ini_handler_t handler, void *user)
{
    char line[INI_MAX_LINE];
    char section[INI_MAX_SECTION] = "";
    char prev_name[INI_MAX_NAME] = "";
    int lineno = 0;
    int error = 0;

    while (read_line(line, file)) {
        lineno++;
        char *start = line;
        if (lineno == 1 && strncmp(start, utf8_bom, 3) == 0)
            start += 3;
        int res = parse_line(start, section, prev_name, handler, user);
        if (res != 1 && !error)
            error = lineno;
        if (res == -1)
            break;
    }
    return error;
}

int ini_parse(const char *filename, ini_handler_t handler, void *user)
{
    FILE *file = fopen(filename, "r");
    if (!file)
        return -1;
    int error = ini_parse_file(file, handler, user);
    fclose(file);
    return error;
}

int CONFIG_IniParse(const char *filename, ini_handler_t handler, void *user)
{
    return ini_parse(filename, handler, user);
}
