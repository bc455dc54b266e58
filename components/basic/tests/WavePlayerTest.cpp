/*
 * Tests for the wave player and the sound channel beneath it. A recording channel is registered as
 * the service for each player test, so every play, stop and beep the player issues lands in a list
 * of calls that the tests inspect by kind, flags, name and image. The player tests cover flag
 * building, Loop and Asynchronous rules, name completion, failure handling, the after-playing
 * report and the player freeing itself from a handler. The channel tests parse wave images built
 * by waveImage and run the real channel against inputs it cannot read.
 */
#include "components/basic/SoundChannel.h"
#include "components/basic/zovWavePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace orvel;
using Kind = RecordingSoundChannel::Call::Kind;

namespace {

// Each test gets its own recording channel, registered before and unregistered after.
class WavePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { classlib::services().set<orvel::SoundChannel>(&channel); }
    // The registration points at a member of the fixture, so it is cleared before the fixture is
    // destroyed; later tests then do not reach a destroyed channel.
    void TearDown() override { classlib::services().set<orvel::SoundChannel>(nullptr); }

    // The kinds of the recorded calls in order, for comparing whole call sequences at once.
    QList<Kind> kinds() const
    {
        QList<Kind> out;
        for (const auto &call : channel.calls)
            out << call.kind;
        return out;
    }

    RecordingSoundChannel channel;
};

// A minimal wave image: header fields as given, then `dataBytes` of silence.
QByteArray waveImage(int formatTag, int channels, int rate, int bits, int dataBytes, qint64 declaredData = -1)
{
    // The 16-byte format chunk body: tag, channels, rate, byte rate and block alignment, then bits
    // per sample. For 2 channels of 16 bits at 8000 Hz the block is 4 bytes and the byte rate
    // 32000.
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(formatTag, fmt.data());
    qToLittleEndian<quint16>(channels, fmt.data() + 2);
    qToLittleEndian<quint32>(rate, fmt.data() + 4);
    qToLittleEndian<quint32>(rate * channels * bits / 8, fmt.data() + 8);
    qToLittleEndian<quint16>(channels * bits / 8, fmt.data() + 12);
    qToLittleEndian<quint16>(bits, fmt.data() + 14);
    // Body offsets: "WAVE" 0, "fmt " 4, its size 8, format 12, "data" 28, data size 32, samples
    // 36. The body is 36 + dataBytes long and the whole image 44 + dataBytes.
    QByteArray body =
        "WAVEfmt " + QByteArray(4, '\0') + fmt + "data" + QByteArray(4, '\0') + QByteArray(dataBytes, '\0');
    qToLittleEndian<quint32>(16, body.data() + 8);
    // A declared data size different from the bytes actually present tests how the parser bounds
    // the chunk.
    qToLittleEndian<quint32>(declaredData < 0 ? dataBytes : declaredData, body.data() + 32);
    QByteArray out = "RIFF" + QByteArray(4, '\0') + body;
    // The RIFF size counts the body only, not the 8-byte RIFF header.
    qToLittleEndian<quint32>(body.size(), out.data() + 4);
    return out;
}

} // namespace

// One player per row, flags read from the single play call. Comparing rows: asynchronous adds 0x1
// to the flags and looping adds a further 0x8, but only while asynchronous; each source type
// contributes its own high part.
TEST_F(WavePlayerTest, FlagsCombineSourceLoopAndAsynchronous)
{
    struct Row {
        TzovWaveLocation source;
        bool asynchronous;
        bool loop;
        quint32 flags;
    };
    const Row rows[] = {
        {TzovWavePlayer::frFile, true, false, 0x20001},
        {TzovWavePlayer::frFile, true, true, 0x20009},
        {TzovWavePlayer::frFile, false, false, 0x20000},
        {TzovWavePlayer::frFile, false, true, 0x20000}, // no loop while synchronous
        {TzovWavePlayer::frResource, true, true, 0x4000D},
        {TzovWavePlayer::frResource, false, false, 0x40004},
        {TzovWavePlayer::frRAM, true, false, 0x5},
        {TzovWavePlayer::frRAM, true, true, 0xD},
        {TzovWavePlayer::frRAM, false, false, 0x4},
    };
    for (const Row &row : rows) {
        // Drops the Stop the previous row's player issued when it was destroyed.
        channel.calls.clear();
        TzovWavePlayer player;
        player.setSourceType(row.source);
        player.SetAsynchronous(row.asynchronous);
        player.SetLoop(row.loop);
        // Both a file name and a memory image are set, so every source type has something to play.
        player.setFileName(QStringLiteral("a.wav"));
        player.setWavePointer(QByteArray("RIFF"));
        // The setters themselves issue calls (a new name stops the old sound), so the list is
        // cleared again to leave just the play.
        channel.calls.clear();
        ASSERT_TRUE(player.Play());
        ASSERT_EQ(channel.calls.size(), 1);
        EXPECT_EQ(channel.calls[0].flags, row.flags)
            << "source " << row.source << " async " << row.asynchronous << " loop " << row.loop;
        // A memory sound is passed as the image with no name.
        if (row.source == TzovWavePlayer::frRAM) {
            EXPECT_EQ(channel.calls[0].image, QByteArray("RIFF"));
            EXPECT_TRUE(channel.calls[0].name.isEmpty());
        }
    }
}

// Loop is tied to Asynchronous: leaving asynchronous mode clears Loop, Loop cannot be set while
// synchronous, and returning to asynchronous does not restore it.
TEST_F(WavePlayerTest, LoopOnlyWhileAsynchronous)
{
    TzovWavePlayer player;
    EXPECT_TRUE(player.Asynchronous());
    EXPECT_FALSE(player.Loop());
    EXPECT_EQ(player.SourceType(), TzovWavePlayer::frFile);

    player.SetLoop(true);
    EXPECT_TRUE(player.Loop());
    player.SetAsynchronous(false);
    EXPECT_FALSE(player.Loop()) << "going synchronous clears Loop";
    player.SetLoop(true);
    EXPECT_FALSE(player.Loop()) << "Loop cannot be set while synchronous";
    player.SetAsynchronous(true);
    EXPECT_FALSE(player.Loop());

    // The published names reach the same setters.
    EXPECT_TRUE(player.setProperty("Loop", true));
    EXPECT_TRUE(player.property("Loop").toBool());
    EXPECT_TRUE(player.setProperty("SourceType", QStringLiteral("frRAM")));
    EXPECT_EQ(player.SourceType(), TzovWavePlayer::frRAM);
}

// Play reports false without calling BeforePlaying or the channel when the chosen source has
// nothing: no file name, no resource name, or no memory image.
TEST_F(WavePlayerTest, NothingToPlayReturnsFalseQuietly)
{
    int before = 0;
    TzovWavePlayer player;
    player.setBeforePlaying([&](TzovWavePlayer *) { ++before; });
    EXPECT_FALSE(player.Play()); // file, empty name
    player.setSourceType(TzovWavePlayer::frResource);
    EXPECT_FALSE(player.Play());
    player.setSourceType(TzovWavePlayer::frRAM);
    player.setFileName(QStringLiteral("a.wav")); // a name does not make a memory sound
    channel.calls.clear();
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(channel.calls.isEmpty()) << "no call and no beep";
}

// Relative file names are completed against the application directory when running and the current
// directory while designing, with backslashes turned into slashes. Absolute names in either style
// and resource names pass through unchanged.
TEST_F(WavePlayerTest, NameCompletion)
{
    TzovWavePlayer player;
    const QString program = QCoreApplication::applicationDirPath();
    struct Row {
        TzovWaveLocation source;
        bool designing;
        QString name;
        QString played;
    };
    const Row rows[] = {
        {TzovWavePlayer::frFile, false, "alarm.wav", program + "/alarm.wav"},
        {TzovWavePlayer::frFile, false, "sounds\\alarm.wav", program + "/sounds/alarm.wav"},
        {TzovWavePlayer::frFile, true, "alarm.wav", QDir::currentPath() + "/alarm.wav"},
        {TzovWavePlayer::frFile, false, "/var/sounds/a.wav", "/var/sounds/a.wav"},
        {TzovWavePlayer::frFile, false, "C:\\sounds\\a.wav", "C:\\sounds\\a.wav"},
        {TzovWavePlayer::frResource, false, "SOUND_ALARM_1", "SOUND_ALARM_1"},
    };
    for (const Row &row : rows) {
        player.setSourceType(row.source);
        player.setDesigning(row.designing);
        player.setFileName(row.name);
        channel.calls.clear();
        player.Play();
        ASSERT_EQ(channel.calls.size(), 1);
        EXPECT_EQ(channel.calls[0].name, row.played) << row.name.toStdString();
    }
}

// With the channel failing, Play returns false and beeps. BeforePlaying fires each time;
// AfterPlaying fires on failure only when synchronous, since the sound is then over either way.
TEST_F(WavePlayerTest, FailedPlayBeepsAndEndsASynchronousSound)
{
    channel.playResult = false;
    QStringList events;
    TzovWavePlayer player;
    player.setBeforePlaying([&](TzovWavePlayer *p) {
        events << "before";
        EXPECT_EQ(p, &player);
    });
    player.setAfterPlaying([&](TzovWavePlayer *) { events << "after"; });
    player.setFileName(QStringLiteral("missing.wav"));

    // In the background nothing has ended yet.
    events.clear();
    channel.calls.clear();
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(events, QStringList{"before"});
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::Play, Kind::Beep}));

    // Waited for and not looping: the sound is over, played or not.
    events.clear();
    player.SetAsynchronous(false);
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(events, (QStringList{"before", "after"}));

    // Succeeding: no beep.
    channel.playResult = true;
    channel.calls.clear();
    EXPECT_TRUE(player.Play());
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Play});
}

// Stop passes the source's flag to the channel. It fires AfterPlaying only when asynchronous; a
// synchronous sound has already reported its end.
TEST_F(WavePlayerTest, StopReportsTheEndOnlyForBackgroundSounds)
{
    int after = 0;
    {
        TzovWavePlayer player;
        player.setAfterPlaying([&](TzovWavePlayer *) { ++after; });
        player.setSourceType(TzovWavePlayer::frRAM);
        channel.calls.clear();
        player.Stop();
        ASSERT_EQ(channel.calls.size(), 1);
        EXPECT_EQ(channel.calls[0].kind, Kind::Stop);
        EXPECT_EQ(channel.calls[0].flags, quint32(SndMemory)) << "the by-source flag";
        EXPECT_EQ(after, 1);

        player.SetAsynchronous(false);
        player.Stop();
        EXPECT_EQ(after, 1) << "a synchronous sound reported its end when it played";

        // Back to asynchronous before the scope ends, so the destructor's Stop is the case that
        // would report, and the count staying at 1 shows destruction reports nothing.
        player.SetAsynchronous(true);
        channel.calls.clear();
    }
    // Destruction stops the sound but reports nothing.
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Stop});
    EXPECT_EQ(after, 1);
}

// Setting a file name stops the current sound; while Active, a changed name also plays the new
// one. An unchanged name or Active value issues nothing; names compare case-sensitively.
TEST_F(WavePlayerTest, ActiveAndFileNameDriveTheSound)
{
    TzovWavePlayer player;
    player.setFileName(QStringLiteral("/s/one.wav"));
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Stop}) << "a new name stops the old sound";

    channel.calls.clear();
    player.setActive(true);
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Play});
    player.setActive(true);
    EXPECT_EQ(channel.calls.size(), 1) << "an equal value does nothing";

    channel.calls.clear();
    player.setFileName(QStringLiteral("/s/two.wav"));
    ASSERT_EQ(kinds(), (QList<Kind>{Kind::Stop, Kind::Play}));
    EXPECT_EQ(channel.calls[1].name, QStringLiteral("/s/two.wav"));

    channel.calls.clear();
    player.setFileName(QStringLiteral("/s/two.wav"));
    EXPECT_TRUE(channel.calls.isEmpty());
    player.setFileName(QStringLiteral("/s/TWO.wav"));
    EXPECT_EQ(channel.calls.size(), 2) << "names compare exactly";

    channel.calls.clear();
    EXPECT_TRUE(player.setProperty("Active", false));
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Stop});
}

// BeforePlaying deletes the player. Play must then return false without touching the channel,
// leaving only the Stop the destructor issued.
TEST_F(WavePlayerTest, PlayerFreedByItsOwnBeforePlaying)
{
    auto *player = new TzovWavePlayer;
    player->setFileName(QStringLiteral("/s/a.wav"));
    player->setBeforePlaying([](TzovWavePlayer *p) { delete p; });
    channel.calls.clear();
    EXPECT_FALSE(player->Play());
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Stop}) << "only the destructor's stop";
}

// Resource names are looked up case-insensitively and an unknown name gives an empty path. The
// alarm resource parses as 16-bit mono PCM lasting between 0.2 and 2 seconds.
TEST(SoundChannel, AlarmResourceIsAShortWave)
{
    EXPECT_EQ(soundResourcePath(QStringLiteral("Sound_Alarm_1")), soundResourcePath(soundAlarmResourceName()));
    const QString path = soundResourcePath(QStringLiteral("sound_alarm_1"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(soundResourcePath(QStringLiteral("SOUND_ALARM_2")).isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto wave = WaveImage::parse(file.readAll());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->formatTag, 1);
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->bitsPerSample, 16);
    EXPECT_GT(wave->durationMs(), 200);
    EXPECT_LT(wave->durationMs(), 2000);
}

// In every row samples holds the data bytes kept, so the good image keeps 400.
TEST(SoundChannel, WaveImageParsing)
{
    const QByteArray good = waveImage(1, 2, 8000, 16, 400);
    struct Row {
        const char *what;
        QByteArray bytes;
        bool ok;
        qsizetype samples;
    };
    QByteArray wrongMagic = good;
    // Offset 8 holds "WAVE", so this breaks the form type.
    wrongMagic[8] = 'X';
    // The format body runs from 20 to 36, so 30 bytes cut it short.
    QByteArray fmtPastEnd = good.left(30);
    QByteArray dataFirst = good;
    // Offset 12 is the "fmt " id; renamed, the chunk is skipped and data arrives with no format.
    dataFirst.replace(12, 4, "junk"); // the format chunk is skipped as unknown
    // A 402-byte data chunk with 4-byte blocks keeps 400 bytes; left(36) ends right after the
    // format chunk; left(44) ends right after the data header, leaving zero samples.
    const Row rows[] = {
        {"valid", good, true, 400},
        {"empty", QByteArray(), false, 0},
        {"wrong magic", wrongMagic, false, 0},
        {"format chunk cut off", fmtPastEnd, false, 0},
        {"no format before data", dataFirst, false, 0},
        {"data size beyond the image is clamped", waveImage(1, 1, 8000, 8, 100, 0x7FFFFFF0), true, 100},
        {"partial frame dropped", waveImage(1, 2, 8000, 16, 402), true, 400},
        {"float samples", waveImage(3, 1, 44100, 32, 64), true, 64},
        {"24-bit refused", waveImage(1, 1, 8000, 24, 96), false, 0},
        {"no channels", waveImage(1, 0, 8000, 16, 0), false, 0},
        {"no data chunk", good.left(36), false, 0},
        {"data chunk cut to its header", good.left(44), true, 0},
    };
    for (const Row &row : rows) {
        QString error;
        const auto wave = WaveImage::parse(row.bytes, &error);
        EXPECT_EQ(bool(wave), row.ok) << row.what;
        if (wave)
            EXPECT_EQ(wave->samples.size(), row.samples) << row.what;
        else
            EXPECT_FALSE(error.isEmpty()) << row.what;
    }
    // 400 bytes / 4 per block = 100 frames; 100 * 1000 / 8000 = 12 in integer division.
    EXPECT_EQ(WaveImage::parse(good)->durationMs(), 400 / 4 * 1000 / 8000);
}

TEST(SoundChannel, RealChannelRefusesWhatItCannotRead)
{
    // With no recording channel registered, soundChannel() is expected to give the real one.
    classlib::services().set<orvel::SoundChannel>(nullptr);
    SoundChannel &real = soundChannel();
    EXPECT_FALSE(real.play(QStringLiteral("/nonexistent/a.wav"), {}, SndFileName | SndAsync));
    // A RIFF header and form type with no chunks, so there is no format to play.
    EXPECT_FALSE(real.play({}, QByteArray("RIFF\x10\0\0\0WAVE", 12), SndMemory | SndAsync));
    EXPECT_FALSE(real.play(QStringLiteral("NO_SUCH_SOUND"), {}, SndResource | SndAsync));
    real.stop(SndFileName);
}
