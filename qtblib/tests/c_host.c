/* A host written in plain C: includes only the public header and links only libqtb.
 * Usage: c_host HISTORY-FILE. Prints the symbol's length, the precision and the first bar's time. */
#include "qtb.h"

#include <stdio.h>
#include <string.h>

static void toUtf16(const char* text, QTBChar* out)
{
    while ((*out++ = (QTBChar)(unsigned char)*text++) != 0) {
    }
}

int main(int argc, char** argv)
{
    QTBChar path[4096];
    QTBChar symbol[4096];
    QTBChar message[128];
    uint32_t handle = 0, precision = 0, loaded = 0;
    QTBRates rates;
    if (argc != 2 || strlen(argv[1]) >= 4096)
        return 2;
    toUtf16(argv[1], path);
    if (QTBGetErrorMessage(QTB_ERROR_INVALID_HANDLE, 0, message) != QTB_SUCCESS)
        return 3;
    if (QTBOpenFile(path, &handle) != 0 || handle == 0)
        return 4;
    if (QTBGetSymbol(handle, symbol) != 0)
        return 5;
    if (QTBGetPrecision(handle, &precision) != 0)
        return 6;
    if (QTBLoadHistory(handle, 1, 0, 1, &loaded) != 0 || loaded != 1)
        return 7;
    if (QTBGetRates(handle, 0, &rates) != 0)
        return 8;
    if (QTBCloseFile(handle) != 0)
        return 9;
    printf("precision %u time %u\n", (unsigned)precision, (unsigned)rates.time);
    return 0;
}
