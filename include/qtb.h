/*
 * qtb.h - the C interface of the qtb history file library.
 *
 * A history file holds, for one trading symbol, a header and a long run of one-minute bars.
 * The library opens such files, parses their bars (with configurable separators and handling of
 * corrupt bars), aggregates them to longer periods, keeps a window of bars in a cache that is
 * read by index, overwrites bars in place inside transactions and writes CSV.
 *
 * Conventions of every function below:
 * - The result is a code of QTB_ERROR_CODE (below) as a uint32_t: QTB_SUCCESS, QTB_ERROR_UNKNOWN
 *   for a failure without a code of its own (exhausted memory, a text not valid UTF-16), or one
 *   of the library's own failures; each function lists those it returns besides these two. Ask
 *   QTBGetErrorMessage for the text of a code.
 * - Out-values are set (to 0, or NaN for a price) before anything else, so a failed call leaves
 *   them so. Text buffers are written only by a successful call.
 * - Texts cross as zero-terminated UTF-16 (char16_t units). The caller owns every pointer and
 *   buffer; the library keeps none of them after the call.
 * - A null out-value pointer or text buffer makes the call return QTB_ERROR_UNKNOWN at once,
 *   touching nothing; a null input path counts as an empty path.
 * - Every function except QTBGetErrorMessage, QTB2CSV, QTBInitialize and QTBTerminate runs under
 *   one process-wide lock.
 */
#ifndef QTB_H
#define QTB_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(QTB_BUILDING_LIBRARY)
#    define QTB_API __declspec(dllexport)
#  else
#    define QTB_API __declspec(dllimport)
#  endif
#  define QTB_CALL __cdecl
#else
#  define QTB_API __attribute__((visibility("default")))
#  define QTB_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A UTF-16 code unit as it crosses the interface. */
#if defined(__cplusplus)
typedef char16_t QTBChar;
#else
typedef uint16_t QTBChar;
#endif

#pragma pack(push, 1)

/* One bar: 44 bytes, packed, little-endian. Initial value: time 0, the four prices the quiet NaN
 * 0x7FFC000000000000, volume 0, spread 0 (the absence of a bar). */
typedef struct QTBRates {
    uint32_t time;   /* opening time, seconds since 1970-01-01 00:00:00 UTC */
    double open;     /* first price */
    double high;     /* highest price */
    double low;      /* lowest price */
    double close;    /* last price */
    uint32_t volume; /* one byte in a history file: 0-255 as read */
    uint32_t spread; /* one byte in a history file: 0-255 as read */
} QTBRates;

/* How the library finds and checks bars. 16 bytes. A flag byte other than 0 counts as on.
 * Initial value: all bytes zero. The library's default: separator QTB_SEPARATOR_STANDARD, all
 * other bytes zero. */
typedef struct QTBParsingOptions {
    uint32_t separator;            /* a QTB_RATES_SEPARATOR value */
    uint8_t customSeparator[8];    /* custom separator bytes in file order */
    uint8_t customSeparatorLength; /* 1-8, looked at only with QTB_SEPARATOR_CUSTOM */
    uint8_t fastParse;             /* read further separators and bars as blocks */
    uint8_t haltOnCorruptedRates;  /* a bar that fails validation fails the call */
    uint8_t ignoreCorruptedRates;  /* a bar that fails validation is skipped */
} QTBParsingOptions;

#pragma pack(pop)

/* Selects one field of a bar for QTBGetRatesDouble and QTBGetRatesInteger. */
typedef enum QTB_RATES_PROPERTY {
    QTB_RATES_TIME = 0,   /* time, QTBGetRatesInteger */
    QTB_RATES_OPEN = 1,   /* open, QTBGetRatesDouble */
    QTB_RATES_HIGH = 2,   /* high, QTBGetRatesDouble */
    QTB_RATES_LOW = 3,    /* low, QTBGetRatesDouble */
    QTB_RATES_CLOSE = 4,  /* close, QTBGetRatesDouble */
    QTB_RATES_VOLUME = 5, /* volume, QTBGetRatesInteger */
    QTB_RATES_SPREAD = 6  /* spread, QTBGetRatesInteger */
} QTB_RATES_PROPERTY;

/* The bytes that stand in front of every bar. */
typedef enum QTB_RATES_SEPARATOR {
    QTB_SEPARATOR_NONE = 0,           /* bars follow one another directly */
    QTB_SEPARATOR_STANDARD = 1,       /* 0x84 0x88 0x18 0x01 in file order; the default */
    QTB_SEPARATOR_CUSTOM = 0x7FFFFFFF /* the first customSeparatorLength custom bytes */
} QTB_RATES_SEPARATOR;

/* Bar periods in minutes. Functions taking a period accept any value of at least 1. */
typedef enum QTB_TIMEFRAME {
    QTB_PERIOD_M1 = 1,
    QTB_PERIOD_M5 = 5,
    QTB_PERIOD_M15 = 15,
    QTB_PERIOD_M30 = 30,
    QTB_PERIOD_H1 = 60,
    QTB_PERIOD_H4 = 240,
    QTB_PERIOD_D1 = 1440,
    QTB_PERIOD_W1 = 10080,
    QTB_PERIOD_MN1 = 43200
} QTB_TIMEFRAME;

/* The result codes. Frozen: every value is part of the contract. Functions return them as a
 * uint32_t; in C++ the enum has that type underneath, so comparisons stay unsigned. Each code has
 * a message (QTBGetErrorMessage). QTB_ERROR_FILE_NOT_FOUND, QTB_ERROR_NOT_READABLE,
 * QTB_ERROR_NOT_WRITABLE, QTB_ERROR_NOT_SEEKABLE and QTB_ERROR_SEEK are never returned. */
#if defined(__cplusplus)
typedef enum QTB_ERROR_CODE : uint32_t {
#else
typedef enum QTB_ERROR_CODE {
#endif
    /* clang-format off */
    QTB_SUCCESS                             = 0,     /* success */
    QTB_ERROR_UNKNOWN                       = 1,     /* a failure without a code of its own */
    QTB_ERROR_NO_MESSAGE                    = 2,     /* no message (QTBGetErrorMessage only) */
    QTB_ERROR_FILE_NOT_FOUND                = 10000, /* read-only open of a missing file */
    QTB_ERROR_FILE_ACCESS                   = 10001, /* a file cannot be opened */
    QTB_ERROR_NOT_READABLE                  = 10002, /* opened for reading, cannot read */
    QTB_ERROR_NOT_WRITABLE                  = 10003, /* opened for writing, cannot write */
    QTB_ERROR_NOT_SEEKABLE                  = 10004, /* a stream cannot seek */
    QTB_ERROR_INVALID_HEADER                = 10005, /* version at offset 0 is not 501 */
    QTB_ERROR_READ                          = 10006, /* a read fails before the end of the file */
    QTB_ERROR_WRITE                         = 10007, /* a CSV line or header cannot be written */
    QTB_ERROR_SEEK                          = 10008, /* a seek fails before the end of the file */
    QTB_ERROR_END_OF_FILE                   = 10009, /* a read or seek fails at the end of file */
    QTB_ERROR_INVALID_HISTORY_FILE          = 10010, /* marker at offset 132 is not "History" */
    QTB_ERROR_INVALID_HANDLE                = 10011, /* handle 0 or no open file */
    QTB_ERROR_INVALID_INDEX                 = 10012, /* index not below the cache length */
    QTB_ERROR_INVALID_PROPERTY              = 10013, /* a property the function does not read */
    QTB_ERROR_INVALID_SEPARATOR             = 10014, /* no CSV separator */
    QTB_ERROR_INVALID_DECIMAL_MARK          = 10015, /* no decimal mark */
    QTB_ERROR_INVALID_CSV_PARAMETERS        = 10016, /* separator and decimal mark share a byte */
    QTB_ERROR_HISTORY_NOT_LOADED            = 10017, /* nothing loaded */
    QTB_ERROR_HISTORY_EMPTY                 = 10018, /* the load holds no bar */
    QTB_ERROR_INVALID_PERIOD                = 10019, /* period 0 */
    QTB_ERROR_CORRUPT_RATES                 = 10020, /* a bar fails validation */
    QTB_ERROR_INVALID_PARSING_OPTION        = 10021, /* bad separator kind or custom length */
    QTB_ERROR_INVALID_TRANSACTION_CALL      = 10022, /* begin, update or commit out of turn */
    QTB_ERROR_INVALID_TRANSACTION_OPERATION = 10023  /* fewer bars written than distinct bars queued */
    /* clang-format on */
} QTB_ERROR_CODE;

/* The layout is part of the contract: checked at compile time in C and C++. */
#if defined(__cplusplus)
#  define QTB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define QTB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
QTB_STATIC_ASSERT(sizeof(QTBRates) == 44, "QTBRates is 44 bytes");
QTB_STATIC_ASSERT(offsetof(QTBRates, time) == 0, "QTBRates.time at 0");
QTB_STATIC_ASSERT(offsetof(QTBRates, open) == 4, "QTBRates.open at 4");
QTB_STATIC_ASSERT(offsetof(QTBRates, high) == 12, "QTBRates.high at 12");
QTB_STATIC_ASSERT(offsetof(QTBRates, low) == 20, "QTBRates.low at 20");
QTB_STATIC_ASSERT(offsetof(QTBRates, close) == 28, "QTBRates.close at 28");
QTB_STATIC_ASSERT(offsetof(QTBRates, volume) == 36, "QTBRates.volume at 36");
QTB_STATIC_ASSERT(offsetof(QTBRates, spread) == 40, "QTBRates.spread at 40");
QTB_STATIC_ASSERT(sizeof(QTBParsingOptions) == 16, "QTBParsingOptions is 16 bytes");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, separator) == 0, "separator at 0");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, customSeparator) == 4, "customSeparator at 4");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, customSeparatorLength) == 12, "customSeparatorLength at 12");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, fastParse) == 13, "fastParse at 13");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, haltOnCorruptedRates) == 14, "haltOnCorruptedRates at 14");
QTB_STATIC_ASSERT(offsetof(QTBParsingOptions, ignoreCorruptedRates) == 15, "ignoreCorruptedRates at 15");
QTB_STATIC_ASSERT(sizeof(QTB_RATES_PROPERTY) == 4, "enums cross as uint32");
QTB_STATIC_ASSERT(sizeof(QTB_RATES_SEPARATOR) == 4, "enums cross as uint32");
QTB_STATIC_ASSERT(sizeof(QTB_ERROR_CODE) == 4, "enums cross as uint32");

/* ---- Files and handles ---------------------------------------------------------------- */
/* Users of one history file (threads, processes) keep apart through the file's byte-range locks:
 * a call waits at most about 2 s in all for locks held by other users; then a read gives
 * QTB_ERROR_READ (a commit's own reading too) and a commit's writing
 * QTB_ERROR_INVALID_TRANSACTION_OPERATION. The calls of one process that take the lock are
 * served one at a time, so a call may first wait for those ahead of it, each of which may wait
 * so. A handle belongs to the process that opened it: a child made with fork opens its own, never
 * uses one it inherited, and calls nothing when another thread may have been inside a call at
 * the fork (the child would wait for that call for ever). */

/* On Windows the locks are those of LockFileEx on the library's own file handles, which Windows
 * enforces on every program: while the library holds bytes, another program's write of them
 * fails with ERROR_LOCK_VIOLATION, and so does its read where the library holds them exclusively
 * (a commit's run of bars while it writes it; an export's whole output from its opening until
 * the export returns). A read or write of the library that meets a lock another program holds
 * is retried within the same wait. Handles are not inherited by child processes. */

/* Opens the history file at path (read and write) and issues a random non-zero handle for it.
 * handle: receives the handle; 0 after a failure.
 * Codes: QTB_ERROR_FILE_ACCESS (cannot open; also anything but a regular file: a folder, a
 * FIFO, a device), QTB_ERROR_INVALID_HEADER, QTB_ERROR_READ, QTB_ERROR_END_OF_FILE (header cut
 * short; a file the system sizes at 0, before any read), QTB_ERROR_INVALID_HISTORY_FILE. */
QTB_API uint32_t QTB_CALL QTBOpenFile(const QTBChar* path, uint32_t* handle);

/* Closes the file; updates queued in an open transaction are dropped.
 * Codes: QTB_ERROR_INVALID_HANDLE. */
QTB_API uint32_t QTB_CALL QTBCloseFile(uint32_t handle);

/* Copies the file's symbol, zero-terminated, into symbol, which must hold it whole (no size is
 * passed; a symbol is never longer than its file). Written only on success.
 * Codes: QTB_ERROR_INVALID_HANDLE. */
QTB_API uint32_t QTB_CALL QTBGetSymbol(uint32_t handle, QTBChar* symbol);

/* precision: receives the uint32 stored in the file's header; 0 after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE. */
QTB_API uint32_t QTB_CALL QTBGetPrecision(uint32_t handle, uint32_t* precision);

/* Applies parsing options and rewinds the parse cursor. Codes: QTB_ERROR_INVALID_HANDLE,
 * QTB_ERROR_INVALID_PARSING_OPTION (nothing changes). */
QTB_API uint32_t QTB_CALL QTBSetParsingOptions(uint32_t handle, QTBParsingOptions parsingOptions);

/* Copies the message of code, zero-terminated, into message (87 units hold every message).
 * languageId: the table is US English; 0 and 1033 find it, any other finds nothing in libqtb.so
 * (the DLL leaves that to Windows' resource lookup). No lock. Returns QTB_SUCCESS, or
 * QTB_ERROR_NO_MESSAGE, message untouched, when the table has no block for code (blocks of 16
 * codes, numbered modulo 65536) and for QTB_ERROR_NO_MESSAGE itself. A code of a block but
 * without a text (3-15, 992-999, 1007, 10024-10031) gives QTB_SUCCESS and an empty message;
 * 1000-1006 give the CSV column names. */
QTB_API uint32_t QTB_CALL QTBGetErrorMessage(uint32_t code, uint16_t languageId, QTBChar* message);

/* ---- History cache ---------------------------------------------------------------------- */

/* Empties the cache and fills it with the next bars from the file's resumable parse cursor,
 * aggregated to period minutes, passing over skip bars and keeping at most maxCount (0: no
 * limit). The file's bytes are read as they are at this call, never from memory of an earlier
 * call. The cursor is the handle's reading: a load, a commit or QTBExportCSV at its period whose
 * skip is not below the bars it counted goes on from it, keeping what it holds (above period 1
 * the bar still open; the record read last, for the sequence test); any other starts at the
 * first bar, and so does one whose cursor stands past the file's end (another writer cut the
 * file). A read that stops inside a bar (QTB_ERROR_END_OF_FILE: the file ends in it, as while
 * another program appends to it; QTB_ERROR_READ: a read failed, as at a lock held past the wait)
 * leaves the cursor before that bar, so the next read from it takes the bar whole once the file
 * holds it; after a corrupt record under haltOnCorruptedRates the cursor stands after that
 * record. loadedCount: the bars now cached; 0 after a failure (the cache then keeps what was read
 * before it). Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_PERIOD, those of parsing
 * (QTB_ERROR_CORRUPT_RATES, QTB_ERROR_END_OF_FILE, QTB_ERROR_READ). */
QTB_API uint32_t QTB_CALL QTBLoadHistory(uint32_t handle, uint32_t period, uint32_t skip, uint32_t maxCount,
                                         uint32_t* loadedCount);

/* Empties the cache. Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_HISTORY_NOT_LOADED. */
QTB_API uint32_t QTB_CALL QTBUnloadHistory(uint32_t handle);

/* length: the number of cached bars; 0 after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_HISTORY_NOT_LOADED. */
QTB_API uint32_t QTB_CALL QTBGetHistoryLength(uint32_t handle, uint32_t* length);

/* period: the period of the cached bars in minutes; 0 after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_HISTORY_NOT_LOADED. */
QTB_API uint32_t QTB_CALL QTBGetHistoryPeriod(uint32_t handle, uint32_t* period);

/* rates: receives the cached bar at index; the initial QTBRates after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_INDEX. */
QTB_API uint32_t QTB_CALL QTBGetRates(uint32_t handle, uint32_t index, QTBRates* rates);

/* value: the price selected by property (1-4) of the cached bar at index; NaN
 * (0x7FF4000000000000) after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_PROPERTY, QTB_ERROR_INVALID_INDEX. */
QTB_API uint32_t QTB_CALL QTBGetRatesDouble(uint32_t handle, uint32_t index, QTB_RATES_PROPERTY property,
                                            double* value);

/* value: the field selected by property (0, 5, 6) of the cached bar at index; 0 after a failure.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_PROPERTY, QTB_ERROR_INVALID_INDEX. */
QTB_API uint32_t QTB_CALL QTBGetRatesInteger(uint32_t handle, uint32_t index, QTB_RATES_PROPERTY property,
                                             uint32_t* value);

/* ---- Transactions ----------------------------------------------------------------------- */

/* Opens a transaction.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_TRANSACTION_CALL (one is open already). */
QTB_API uint32_t QTB_CALL QTBBeginTransaction(uint32_t handle);

/* Queues the replacement of bar barIndex (counted from 0 as a load at period 1 from the start of
 * the file counts its bars, under the parsing options in force when the commit runs) by rates.
 * A commit whose cursor is at period 1 and has not passed the first queued bar goes on from it
 * (QTBLoadHistory): it counts on from the bars the cursor counted and judges the first bar's
 * sequence against the record before it as the cursor read it. So when bars before the cursor
 * have changed since it read them (an earlier commit on the handle gave one a new time, with
 * haltOnCorruptedRates or ignoreCorruptedRates on; another handle or program rewrote them), the
 * bar written is the one counted on from the cursor, which need not be the one a count from the
 * first bar names now; QTBSetParsingOptions sends the cursor back to the first bar.
 * Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_TRANSACTION_CALL (no transaction),
 * QTB_ERROR_CORRUPT_RATES (invalid bar with haltOnCorruptedRates; with only ignoreCorruptedRates
 * it is dropped and the result is QTB_SUCCESS). */
QTB_API uint32_t QTB_CALL QTBUpdateRates(uint32_t handle, uint32_t barIndex, QTBRates rates);

/* Overwrites the queued bars in the file and ends the transaction; readers never see half of a bar.
 * written: counts the bars overwritten, also when the commit fails part-way. Bars whose bodies lie
 * within 64 KiB of each other are written as one run, under one lock over every byte from the
 * separator before the first body to the end of the last, after a check under that lock that the
 * file still holds the bars the commit's own reading found (the header's version and marker, the
 * separator before every body, every body's 38 bytes as read). A run whose check fails (another
 * program rewrote the file, even with another history file of the same layout, or changed a queued
 * bar) or whose bytes another user keeps locked past the wait (any of them, also of a bar not
 * queued) writes nothing and ends the commit there; one that reaches a bar another writer has cut
 * off the file writes the run's bars before that one and ends the commit there. No bar is written
 * over anything but the bar that was read, and among users of the library the file never grows.
 * With haltOnCorruptedRates or ignoreCorruptedRates on, a replacement that would not follow the
 * record before it (a later time in the same UTC year) is not written, and the commit goes on and
 * ends with QTB_ERROR_INVALID_TRANSACTION_OPERATION. The check is made once per run, before its
 * first write: where the locks are advisory (POSIX), a program that takes no lock and changes the
 * file while the run writes is not seen; on Windows the run's lock keeps other programs' writes out
 * of its bytes. A body that the disk takes only in part is written back to its old bytes and not
 * counted; when that write fails too, the commit ends there, and that one body may be left part
 * new.
 * Codes:
 * QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_TRANSACTION_CALL (no transaction),
 * QTB_ERROR_CORRUPT_RATES, QTB_ERROR_END_OF_FILE, QTB_ERROR_READ (the commit's reading of the
 * file failed, or met a lock held past the wait), QTB_ERROR_INVALID_TRANSACTION_OPERATION (fewer
 * bars written than distinct bars queued). */
QTB_API uint32_t QTB_CALL QTBCommitTransaction(uint32_t handle, uint32_t* written);

/* ---- CSV -------------------------------------------------------------------------------- */
/* csvSeparator and decimalMark: null or empty stands for the user's setting (with a locale the
 * system lacks, that of the C locale: "," and "."). languageId picks the language of the
 * header's column names: 0 and 1033 give the US English ones; under any other libqtb.so finds none
 * and the header line holds the separators alone. exported: the bars written; 0 after a failure,
 * even when lines were written.
 * The file at csvPath is created or truncated only after every check has passed. It is never
 * the history file itself: an output that names it, by any path or link, fails with
 * QTB_ERROR_FILE_ACCESS and leaves it as it was; so does a FIFO, and a file that another user
 * keeps locked past the wait. The output is locked while it is written. It holds whole lines
 * only: a write that fails (QTB_ERROR_WRITE: a full disk, a file size limit, which never raises
 * SIGXFSZ) leaves the header and every line before it.
 * The checks of the separators: QTB_ERROR_INVALID_SEPARATOR (none), QTB_ERROR_INVALID_DECIMAL_MARK
 * (none), QTB_ERROR_INVALID_CSV_PARAMETERS (they share a byte). */

/* Writes count cached bars from start (0: to the end). Codes: QTB_ERROR_INVALID_HANDLE,
 * QTB_ERROR_HISTORY_NOT_LOADED, QTB_ERROR_HISTORY_EMPTY, QTB_ERROR_INVALID_INDEX (start), those
 * of the separators, QTB_ERROR_FILE_ACCESS (output), QTB_ERROR_WRITE. */
QTB_API uint32_t QTB_CALL QTBExportHistoryCSV(uint32_t handle, const QTBChar* csvPath,
                                              const QTBChar* csvSeparator, const QTBChar* decimalMark,
                                              uint16_t languageId, uint32_t start, uint32_t count,
                                              uint32_t* exported);

/* Parses bars from the file's cursor as QTBLoadHistory does and writes them; the cache is left
 * alone. Codes: QTB_ERROR_INVALID_HANDLE, QTB_ERROR_INVALID_PERIOD, those of the separators,
 * QTB_ERROR_FILE_ACCESS (output), QTB_ERROR_WRITE, those of parsing (QTB_ERROR_READ,
 * QTB_ERROR_END_OF_FILE, QTB_ERROR_CORRUPT_RATES). */
QTB_API uint32_t QTB_CALL QTBExportCSV(uint32_t handle, const QTBChar* csvPath, const QTBChar* csvSeparator,
                                       const QTBChar* decimalMark, uint16_t languageId, uint32_t period,
                                       uint32_t skip, uint32_t maxCount, uint32_t* exported);

/* Converts a whole history file to CSV without a handle and without the lock, from the start of
 * its bars with the default parsing options. Codes: QTB_ERROR_INVALID_PERIOD, those of the
 * separators, those of QTBOpenFile for path, QTB_ERROR_FILE_ACCESS (output), QTB_ERROR_WRITE,
 * those of parsing (QTB_ERROR_READ, QTB_ERROR_END_OF_FILE). */
QTB_API uint32_t QTB_CALL QTB2CSV(const QTBChar* path, const QTBChar* csvPath, const QTBChar* csvSeparator,
                                  const QTBChar* decimalMark, uint16_t languageId, uint32_t period,
                                  uint32_t skip, uint32_t maxCount, uint32_t* exported);

/* ---- Library life ----------------------------------------------------------------------- */

/* Registers an opaque host proxy (null changes nothing). The library keeps it until
 * QTBTerminate and uses it for nothing else. No lock. */
QTB_API void QTB_CALL QTBInitialize(void* hostProxy);

/* Closes every open file (nothing is written; queued updates are dropped) and releases the host
 * proxy. Call it only while no other call into the library runs. The library stays usable. */
QTB_API void QTB_CALL QTBTerminate(void);

#ifdef __cplusplus
}
#endif

#endif /* QTB_H */
