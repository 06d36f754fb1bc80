/* Shared set-up of the configuration-file fuzz targets: a scratch file
 * system with the directories the readers use, console output discarded,
 * and the fuzz input stored as a file. */
#ifndef FUZZ_CONFIG_H
#define FUZZ_CONFIG_H

#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include "common.h"

static inline void fuzz_enter_scratch_fs(const char *name)
{
    static bool ready;
    if (ready)
        return;
    char tmpl[64];
    snprintf(tmpl, sizeof(tmpl), "/tmp/fuzz_%s_XXXXXX", name);
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        abort();
    for (const char *d : {"models", "template", "layout", "media"})
        mkdir(d, 0755);
    /* The readers report every bad line on the console. */
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0)
        abort();
    ready = true;
}

static inline void fuzz_store(const char *path, const uint8_t *data, size_t size)
{
    FILE *fh = fopen(path, "wb");
    if (!fh)
        abort();
    fwrite(data, 1, size, fh);
    fclose(fh);
}

#endif
