#pragma once
// Files that a server publishes as chunked items: the item holds the chunk count N, and the
// items item + "\Buf1" to item + "\BufN" hold Base64 text whose concatenation, decoded and
// zlib-inflated, is the file. The station model arrives this way as "Model_xml".

#include <QByteArray>
#include <QString>

// Limits that keep a server's numbers from making the workstation allocate without bound.
constexpr qint64 MaxChunkCount = 10000;
constexpr qint64 MaxInflatedFileSize = 64LL * 1024 * 1024; // the file itself
// The joined Base64 text: a zlib stream of a file within MaxInflatedFileSize never needs
// more (even stored uncompressed it is 4/3 of the file and a few bytes per 64 KiB block).
constexpr qint64 MaxChunkedTextSize = 88LL * 1024 * 1024;

// Reads the chunked file of the item through the default alias into destination. False,
// after one error box, when a limit is passed, the text is not Base64 or does not inflate;
// false without a box when a batch read or one of its entries fails. A missing item gives a
// box "Не найден элемент" unless reportMissing is false (the caller expects servers without
// the file).
bool DecompressOPCFile(const QString &itemName, QByteArray *destination, bool reportMissing = true);

// The reading half, on the GUI thread (the OPC client lives there): the joined Base64 text
// of the chunks, with the same boxes and failures as DecompressOPCFile for the reading.
bool ReadChunkedText(const QString &itemName, QByteArray *base64, bool reportMissing = true);

// The decoding half, for data already read, on any thread: Base64, then zlib inflate,
// bounded by MaxInflatedFileSize. Empty with an error text (caption, text) on failure.
struct ChunkDecodeError {
    QString caption;
    QString text;
};
bool DecodeChunkedText(const QByteArray &base64, QByteArray &file, ChunkDecodeError &error);
