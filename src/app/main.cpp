/*
 * Hands argc and argv to RunEditor and returns its result as the exit status.
 */
#include "app/EditorMain.h"

int main(int argc, char** argv) {
    return mdrv::RunEditor(argc, argv);
}
