#include "app/application.h"
#include "app/program.h"

int main(int, char** argv) {
    // The program reads no command-line arguments: Qt sees the program's name only.
    static int argc = 1;
    static char* args[] = {argv[0], nullptr};
    QuelmorApplication app(argc, args);
    return RunQuelmor(app);
}
