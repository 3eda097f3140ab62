// plenivar-capture: the show rendered offline into pictures, a frame log and sound.
#include "shell/data_dir.h"
#include "tools/capture/capture.h"

int main(int argc, char** argv) {
    CaptureOptions options;
    switch (capture_parse_args(argc, argv, &options, stderr)) {
        case CAPTURE_ARGS_HELP:
            return 0;
        case CAPTURE_ARGS_BAD:
            return 2;
        case CAPTURE_ARGS_RUN:
            break;
    }
    if (!data_dir_choose(options.dataDir, "plenivar-capture")) return 2;
    return capture_run(&options);
}
