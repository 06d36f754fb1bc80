/*
 * Writes the benchmarks' 88-rule model (model88.h) with the FrSky X
 * protocol as models/model1.ini below the directory given, for runs of the
 * whole board (headless.sh).
 *
 *   model88 DIR
 */
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include "protocol/protocols.h"
#include "model88.h"

int main(int argc, char **argv)
{
    if (argc != 2 || chdir(argv[1]) != 0) {
        fprintf(stderr, "usage: model88 DIR (an existing directory)\n");
        return 2;
    }
    mkdir("models", 0755);
    setup_model();
    strlcpy(Model.name, "Bench88", sizeof(Model.name));
    Model.protocol = PROTOCOL_FRSKYX;
    Model.num_channels = 12;
    return CONFIG_WriteModel(1) ? 0 : 1;
}
