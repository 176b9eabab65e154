// QTB Explorer: opens one history file at a time, lists and filters its bars, edits single bars
// and exports CSV.
#include "explorer.h"
#include "program.h"

#include <QApplication>

#include <memory>

int main(int, char** argv)
{
    explorer::prepareProcess();
    // The program reads no command line of its own and hands none to Qt either.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    return explorer::runProgram([] { return std::make_unique<explorer::Explorer>(); });
}
