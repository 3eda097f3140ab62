/*
 * Entry point; the exit status is whatever content_run returns.
 */
#include "tools/content/content_cli.h"

int main(int argc, char** argv)
{
    return content_run(argc, argv);
}
