/*
 * Reads a file that a server splits into numbered Base64 chunk items, then turns that text back
 * into the file. ReadChunkedText reads the chunk count through the default alias port, builds the
 * chunk item names and fetches them in one batch read, joining their text. DecodeChunkedText then
 * Base64-decodes that text and inflates it with zlib, and it shows nothing to the user.
 * DecompressOPCFile runs the two in that order and shows the decode error in a box. Each stage
 * stops at its own limit from the header: chunk count, joined text size and inflated size.
 */
#include "ChunkedFile.h"

#include "ShellHelpers.h"

#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

#include <QLoggingCategory>

#include <zlib.h>

// Batch-read failures are only logged here, at warning level by default, so they show no box.
Q_LOGGING_CATEGORY(lcChunked, "ulv.shell.chunked", QtWarningMsg)

namespace {

void showError(const QString &caption, const QString &text)
{
    classlib::ui().showMessage(classlib::MessageKind::Error, caption, text);
}

// The Base64 caption is also used by ReadChunkedText's size-limit box.
const QString kBase64Caption = QStringLiteral("Ошибка конвертации");
const QString kBase64Text = QStringLiteral("Ошибка конвертации данных Model.xml из кодировки Base64.");
const QString kInflateCaption = QStringLiteral("Ошибка распаковки");
const QString kInflateText = QStringLiteral("Ошибка распаковки данных Model.xml методом 'ZDecompressStream'.");

// zlib inflate that stops at the limit instead of growing without bound.
bool inflateBounded(const QByteArray &input, QByteArray &output, bool &tooLarge)
{
    tooLarge = false;
    // Value-initialisation leaves zalloc, zfree, opaque and the input fields null, so inflateInit
    // uses zlib's default allocators.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // zlib's next_in is non-const; inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    output.clear();
    char buffer[64 * 1024];
    int rc = Z_OK;
    // Each round fills the 64 KiB buffer at most once; Z_STREAM_END ends the loop after that
    // round's output is appended.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Other codes, such as Z_DATA_ERROR, stay in rc, so the function returns false with
        // tooLarge false and the caller shows the generic inflate text.
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const qint64 produced = qint64(sizeof buffer - stream.avail_out);
        // The check comes before the append, so output never passes the limit. With 64 MiB − 10
        // KiB already held, a full 64 KiB round sets tooLarge even if the stream would end there.
        if (output.size() + produced > MaxInflatedFileSize) {
            tooLarge = true;
            break;
        }
        output.append(buffer, produced);
        // All input is used, nothing came out and no end marker was seen: the stream was cut
        // short, and the result is false.
        if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
            rc = Z_BUF_ERROR; // the stream ends before its end marker
            break;
        }
    }
    // Runs on every path after a successful inflateInit and frees zlib's state.
    inflateEnd(&stream);
    return rc == Z_STREAM_END && !tooLarge;
}

} // namespace

bool DecodeChunkedText(const QByteArray &base64, QByteArray &file, ChunkDecodeError &error)
{
    file.clear();
    // AbortOnBase64DecodingErrors makes any character outside Base64 fail rather than be skipped.
    // Empty decoded data also fails, so an empty joined text is reported as a Base64 error.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        error = {kBase64Caption, kBase64Text};
        return false;
    }
    bool tooLarge = false;
    if (!inflateBounded(decoded.decoded, file, tooLarge)) {
        // Drops the partial output so the caller never gets a half-inflated file.
        file.clear();
        // With a 64 MiB limit the text reads "больше 64 МБ".
        error = tooLarge
                    ? ChunkDecodeError{kInflateCaption, QStringLiteral("Распакованные данные Model.xml больше %1 МБ.")
                                                            .arg(MaxInflatedFileSize / (1024 * 1024))}
                    : ChunkDecodeError{kInflateCaption, kInflateText};
        return false;
    }
    return true;
}

bool ReadChunkedText(const QString &itemName, QByteArray *base64, bool reportMissing)
{
    if (!base64)
        return false;
    base64->clear();
    DefaultAliasPort *port = defaultAliasPort();
    classlib::Variant countValue;
    // Only a missing port, a missing default alias or a negative read result counts as a missing
    // item, and only this case honours reportMissing.
    if (!port || !port->defaultAlias() || port->readFromTag(itemName, countValue) < 0) {
        if (reportMissing)
            showError(QStringLiteral("DecompressOPCFile: Не найден элемент"),
                      QStringLiteral("DecompressOPCFile:\n\nВ модели не найден элемент = %1").arg(itemName));
        return false;
    }
    classlib::Variant converted;
    // A count that does not convert to a 64-bit integer under the format settings gives a box.
    if (!classlib::changeType(countValue, classlib::VT_I8, converted, classlib::formatSettings())) {
        showError(QStringLiteral("DecompressOPCFile: Неверное значение"),
                  QStringLiteral("DecompressOPCFile:\n\nЭлемент %1 не содержит числа частей.").arg(itemName));
        return false;
    }
    const qint64 count = converted.toInt64();
    // Only an upper bound is checked. A count of 0 or less builds no names and returns true with
    // empty text, which DecodeChunkedText then reports as a Base64 error.
    if (count > MaxChunkCount) {
        showError(QStringLiteral("DecompressOPCFile: Слишком много частей"),
                  QStringLiteral("DecompressOPCFile:\n\nЭлемент %1 объявляет %2 частей, допустимо не более %3.")
                      .arg(itemName)
                      .arg(count)
                      .arg(MaxChunkCount));
        return false;
    }
    QStringList names;
    // Chunk names start at 1. For "Model_xml" and a count of 3 they are Model_xml\Buf1,
    // Model_xml\Buf2 and Model_xml\Buf3.
    for (qint64 i = 1; i <= count; ++i)
        names << itemName + QStringLiteral("\\Buf") + QString::number(i);
    QByteArray text;
    if (!names.isEmpty()) {
        QList<classlib::Variant> values;
        QList<qint32> results;
        // A failed batch, or one that returns a different number of values than names, is logged
        // and returns false without a box.
        if (port->readListTag(names, values, results) < 0 || values.size() != names.size()) {
            qCWarning(lcChunked) << "batch read of" << itemName << "failed";
            return false;
        }
        for (int i = 0; i < values.size(); ++i) {
            if (results.value(i) < 0) {
                qCWarning(lcChunked) << "chunk" << names[i] << "failed" << Qt::hex << results.value(i);
                return false;
            }
            // Non-string values are converted to their text form before joining.
            const QString part = values[i].isString() ? values[i].string() : classlib::changeTypeToString(values[i]);
            // part.size() counts characters, and toLatin1 gives one byte per character, so the
            // check covers the bytes about to be appended.
            if (text.size() + part.size() > MaxChunkedTextSize) {
                showError(kBase64Caption,
                          QStringLiteral("Данные Model.xml больше %1 МБ.").arg(MaxChunkedTextSize / (1024 * 1024)));
                return false;
            }
            text += part.toLatin1();
        }
    }
    *base64 = std::move(text);
    return true;
}

bool DecompressOPCFile(const QString &itemName, QByteArray *destination, bool reportMissing)
{
    QByteArray text;
    if (!destination || !ReadChunkedText(itemName, &text, reportMissing))
        return false;
    ChunkDecodeError error;
    QByteArray file;
    // The box is shown here because DecodeChunkedText only fills in the error.
    if (!DecodeChunkedText(text, file, error)) {
        showError(error.caption, error.text);
        return false;
    }
    *destination = file;
    return true;
}
