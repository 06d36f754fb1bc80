/* The one line reader behind every configuration file. */
#ifndef CONFIG_INI_H
#define CONFIG_INI_H

#include <cstdio>

typedef int (*ini_handler_t)(void *user, const char *section, const char *name, const char *value);

int CONFIG_IniParse(const char *filename, ini_handler_t handler, void *user);
int ini_parse(const char *filename, ini_handler_t handler, void *user);
int ini_parse_file(FILE *file, ini_handler_t handler, void *user);

#endif
