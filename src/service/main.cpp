/*
 * Hands the arguments to ServiceMain and returns its result as exit status.
 */
#include "service/ServiceMain.h"

int main(int argc, char** argv) {
    return ServiceMain(argc, argv);
}
