// plenivar-capture: the show rendered offline into pictures, a frame log and sound.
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
    return capture_run(&options);
}
