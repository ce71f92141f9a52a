// The NTRIP port against a small caster on loopback: both protocol versions,
// chunked streams, refusals, the sourcetable, reconnecting without losing or
// repeating a byte, and the position sentences the caster receives.
#include <gtest/gtest.h>

#include <string>

#include "log_recorder.h"
#include "ntrip_caster.h"
#include "port_collector.h"
#include "ports/byte_pipe.h"
#include "ports/network/ntrip_serial_port.h"
#include "wait_until.h"

namespace TolvarRT {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::CNtripCaster;

Bytes AsBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Pauses named by the log lines that hold marker and not unwanted, in order.
std::vector<std::string> Pauses(const testing::LogRecorder& logged, const std::string& marker,
                                const std::string& unwanted = {})
{
    std::vector<std::string> pauses;
    for (const std::string& line : logged.Lines()) {
        if (!unwanted.empty() && line.find(unwanted) != std::string::npos)
            continue;
        const std::size_t at = line.find("; next attempt in ");
        if (at != std::string::npos && line.find(marker) != std::string::npos)
            pauses.push_back(line.substr(at + 18));
    }
    return pauses;
}

class NtripSerialPortTest : public ::testing::Test {
protected:
    void Start(CNtripCaster::sConfig config) { ASSERT_TRUE(caster.Start(std::move(config))); }
    std::string Name(const std::string& credentials, const std::string& mount) const
    {
        return "NTRIP:" + credentials + "127.0.0.1:" + std::to_string(caster.Port()) + "/" + mount;
    }
    void OpenAndStart(const std::string& name)
    {
        ASSERT_TRUE(port.Open(name.c_str())) << port.FailureReason();
        port.StartThread();
    }
    // The caster started, and the port logging to logged, with unit as its
    // retry unit, streaming from the mountpoint RTCM3.
    void StartLogged(CNtripCaster::sConfig config, std::chrono::milliseconds unit)
    {
        Start(std::move(config));
        port.SetLogPipe(&logPipe);
        port.SetRetryUnit(unit);
        OpenAndStart(Name("", "RTCM3"));
    }

    CNtripCaster caster;
    CLogPipe logPipe;
    testing::LogRecorder logged{&logPipe};
    testing::PortCollector collector;
    CNtripSerialPort port{&collector, &testing::PortCollector::OnBytes, 0, 0};
};

struct sVersionCase {
    const char* name;
    CNtripCaster::Version version;
};

class NtripVersionTest : public NtripSerialPortTest, public ::testing::WithParamInterface<sVersionCase> {};

// Only the correction bytes arrive, whatever the framing; CR LF inside the
// data and a zero-looking payload must not be taken for framing.
TEST_P(NtripVersionTest, DeliversOnlyTheCorrectionBytes)
{
    Start({GetParam().version, "RTCM3", "rover", "s3cret:@x"});
    OpenAndStart(Name("rover:s3cret:@x@", "RTCM3"));
    const std::string first("\xD3\x00\x13\r\n0\r\n\r\n", 11);
    const std::string second(2000, '\x5A');
    caster.Send(first);
    caster.Send(second);
    ASSERT_TRUE(collector.WaitFor(first.size() + second.size()));
    EXPECT_EQ(collector.Received(), AsBytes(first + second));

    const std::string request = caster.Requests().at(0);
    EXPECT_EQ(request.rfind("GET /RTCM3 HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("Ntrip-Version: Ntrip/2.0\r\n"), std::string::npos);
    EXPECT_NE(request.find("Authorization: Basic " + CNtripCaster::Base64("rover:s3cret:@x")), std::string::npos);
    EXPECT_EQ(port.Name(), Name("rover:****@", "RTCM3"));
}

INSTANTIATE_TEST_SUITE_P(Casters, NtripVersionTest,
                         ::testing::Values(sVersionCase{"VersionOne", CNtripCaster::Version::One},
                                           sVersionCase{"VersionTwo", CNtripCaster::Version::Two},
                                           sVersionCase{"VersionTwoChunked", CNtripCaster::Version::TwoChunked}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NtripSerialPortTest, WrongPasswordIsAClearErrorWithoutThePassword)
{
    Start({CNtripCaster::Version::Two, "RTCM3", "rover", "right"});
    EXPECT_FALSE(port.Open(Name("rover:wrong@", "RTCM3").c_str()));
    EXPECT_NE(port.FailureReason().find("refused user \"rover\""), std::string::npos) << port.FailureReason();
    EXPECT_NE(port.FailureReason().find("401"), std::string::npos);
    EXPECT_EQ(port.FailureReason().find("wrong"), std::string::npos);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(NtripSerialPortTest, UnknownOrMissingMountpointListsTheMountpoints)
{
    for (const auto version : {CNtripCaster::Version::One, CNtripCaster::Version::Two}) {
        CNtripCaster table;
        ASSERT_TRUE(table.Start({version, "RTCM3", "", ""}));
        const std::string base = "NTRIP:127.0.0.1:" + std::to_string(table.Port());
        EXPECT_FALSE(port.Open((base + "/NOPE").c_str()));
        EXPECT_NE(port.FailureReason().find("no mountpoint \"NOPE\""), std::string::npos) << port.FailureReason();
        EXPECT_NE(port.FailureReason().find("RTCM3, VRS (needs a GGA position)"), std::string::npos)
            << port.FailureReason();
        EXPECT_FALSE(port.Open(base.c_str()));
        EXPECT_NE(port.FailureReason().find("no mountpoint given; its mountpoints: RTCM3"), std::string::npos)
            << port.FailureReason();
    }
}

// Regression test for a stream that resumes after the caster drops it: the
// bytes before and after the loss arrive once each, in order.
TEST_F(NtripSerialPortTest, ReconnectsAndResumesWithoutInventingOrRepeatingBytes)
{
    Start({CNtripCaster::Version::TwoChunked, "RTCM3", "", ""});
    port.SetRetryUnit(1ms);
    OpenAndStart(Name("", "RTCM3"));
    caster.Send("before the loss|");
    ASSERT_TRUE(collector.WaitFor(16));
    caster.DropConnection();
    caster.Send("after the loss");
    ASSERT_TRUE(collector.WaitFor(30));
    EXPECT_EQ(collector.Received(), AsBytes("before the loss|after the loss"));
    EXPECT_EQ(caster.Streams(), 2u);
    EXPECT_GE(port.ReconnectAttempts(), 1u);
    EXPECT_TRUE(port.IsOpen());

    // Cut inside a chunk: what came is kept, the rest of the chunk is not
    // made up, and the next connection's framing starts afresh.
    caster.SendRaw("a\r\nhalf");
    ASSERT_TRUE(collector.WaitFor(34));
    caster.DropConnection();
    caster.Send("|new");
    ASSERT_TRUE(collector.WaitFor(38));
    EXPECT_EQ(collector.Received(), AsBytes("before the loss|after the losshalf|new"));
    EXPECT_EQ(caster.Streams(), 3u);
}

TEST_F(NtripSerialPortTest, SendsTheGgaOnEveryConnectionAndThenEveryInterval)
{
    Start({CNtripCaster::Version::One, "VRS", "", ""});
    port.SetGgaPosition(sGgaPosition{52.5, -13.25, 40.0});
    port.SetGgaInterval(20ms);
    port.SetRetryUnit(1ms);
    OpenAndStart(Name("", "VRS"));
    ASSERT_TRUE(testing::WaitUntil([&] { return port.GgaSent() >= 3; }));
    const std::string upstream = caster.Upstream();
    EXPECT_EQ(upstream.rfind("$GPGGA,", 0), 0u) << upstream;
    EXPECT_NE(upstream.find(",5230.00000,N,01315.00000,W,1,"), std::string::npos) << upstream;

    caster.DropConnection();
    ASSERT_TRUE(testing::WaitUntil([&] { return caster.Streams() == 2; }));
    const std::size_t before = caster.Upstream().size();
    ASSERT_TRUE(testing::WaitUntil([&] { return caster.Upstream().size() > before; }));
}

TEST_F(NtripSerialPortTest, WritesFromDecodersNeverReachTheCaster)
{
    Start({CNtripCaster::Version::Two, "RTCM3", "", ""});
    OpenAndStart(Name("", "RTCM3"));
    port.QueueWrite(std::make_unique<PortBuffer>(PortBuffer{0x02, 0x00, 0x06, 0x00, 0x06, 0x03}));
    caster.Send("x");
    ASSERT_TRUE(collector.WaitFor(1));
    EXPECT_EQ(caster.Upstream(), "");
}

TEST(NtripRetryDelay, DoublesFromOneUnitUpTo256)
{
    const std::chrono::milliseconds unit(1000);
    std::vector<long> seconds;
    for (unsigned attempt = 1; attempt <= 11; ++attempt)
        seconds.push_back(long(CNtripSerialPort::RetryDelay(attempt, unit).count() / 1000));
    EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 256}));
}

// The pauses between failed attempts double up to 256 units; with a unit of
// 1 ms the whole row takes well under a second.
TEST_F(NtripSerialPortTest, FailedAttemptsBackOffByDoublingUpTo256Units)
{
    StartLogged({CNtripCaster::Version::Two, "RTCM3", "", ""}, 1ms);
    caster.Stop();
    ASSERT_TRUE(testing::WaitUntil([&] { return port.ReconnectAttempts() >= 11; }));
    port.Close();
    // Only the failed connections: the stream the stop ended has a line of its own.
    std::vector<std::string> pauses = Pauses(logged, "", "the caster's stream ");
    ASSERT_GE(pauses.size(), 10u);
    pauses.resize(10);
    EXPECT_EQ(pauses, (std::vector<std::string>{"2 ms", "4 ms", "8 ms", "16 ms", "32 ms", "64 ms", "128 ms", "256 ms",
                                                "256 ms", "256 ms"}));
    EXPECT_FALSE(port.LastProblem().empty());
}

// A caster that answers with a stream and hangs up at once is asked again
// after pauses that double, as after failed attempts; a stream that lasted
// starts the row afresh. The unit leaves a short stream far below the ten
// units that make a stream steady, even on a busy machine.
TEST_F(NtripSerialPortTest, AStreamEndedAtOnceBacksOffLikeAFailedAttempt)
{
    CNtripCaster::sConfig config{CNtripCaster::Version::Two, "RTCM3", "", ""};
    config.hangUpAfterAnswer = true;
    StartLogged(config, 4ms);
    ASSERT_TRUE(testing::WaitUntil([&] { return port.ReconnectAttempts() >= 6; }));
    port.Close();
    std::vector<std::string> pauses = Pauses(logged, "the caster's stream ended ");
    ASSERT_GE(pauses.size(), 6u);
    pauses.resize(6);
    EXPECT_EQ(pauses, (std::vector<std::string>{"4 ms", "8 ms", "16 ms", "32 ms", "64 ms", "128 ms"}));
    EXPECT_TRUE(Pauses(logged, "the caster's stream was lost").empty());
}

// Once a stream lasts, the row of failed attempts is over: its loss is
// followed by a pause of one unit again.
TEST_F(NtripSerialPortTest, AStreamThatLastsEndsTheRowOfFailedAttempts)
{
    CNtripCaster::sConfig config{CNtripCaster::Version::Two, "RTCM3", "", ""};
    config.hangUpAfterAnswer = true;
    StartLogged(config, 4ms);
    ASSERT_TRUE(testing::WaitUntil([&] { return port.ReconnectAttempts() >= 3; }));
    caster.HangUpAfterAnswer(false);
    // One connection held for the steady units and one more, seen from here.
    bool held = false;
    std::chrono::steady_clock::time_point since{};
    unsigned attempts = 0;
    ASSERT_TRUE(testing::WaitUntil([&] {
        const auto now = std::chrono::steady_clock::now();
        if (!port.IsConnected()) {
            held = false;
            return false;
        }
        if (!held || port.ReconnectAttempts() != attempts) {
            held = true;
            since = now;
            attempts = port.ReconnectAttempts();
            return false;
        }
        return now - since > (CNtripSerialPort::kSteadyStreamUnits + 1) * 4ms;
    }));
    caster.DropConnection();
    ASSERT_TRUE(testing::WaitUntil([&] { return !Pauses(logged, "the caster's stream was lost").empty(); }));
    EXPECT_EQ(Pauses(logged, "the caster's stream was lost"), std::vector<std::string>{"4 ms"});
}

// A caster whose sourcetable never ends: the client reads up to its limits,
// names the first mountpoints and says that more were left out.
TEST_F(NtripSerialPortTest, AnEndlessSourcetableIsReadOnlyUpToTheLimits)
{
    CNtripCaster::sConfig config{CNtripCaster::Version::One, "RTCM3", "", ""};
    config.endlessTable = true;
    Start(config);
    port.SetTableLimits({5, 1000, 1 << 20});
    EXPECT_FALSE(port.Open(Name("", "NOPE").c_str()));
    EXPECT_NE(port.FailureReason().find("its mountpoints: M0, M1, M2, M3, M4 and at least 995 more (the list was too "
                                        "long to read to its end)"),
              std::string::npos)
        << port.FailureReason();
}

// A failed attempt's log line names as many of a long list's mountpoints as
// fit and how many more there are: the line itself is always logged.
TEST_F(NtripSerialPortTest, AFailedAttemptsLineCutsALongMountpointListNotItself)
{
    CNtripCaster::sConfig config{CNtripCaster::Version::Two, "RTCM3", "", ""};
    config.table.clear();
    for (int i = 0; i < 300; ++i)
        config.table +=
            "STR;MOUNTPOINT_WITH_A_LONG_NAME_" + std::to_string(i) + ";Town;RTCM 3.2;;2;GPS;N;D;0;0;0;0\r\n";
    StartLogged(config, 1ms);
    caster.WithdrawMountpoint();
    caster.DropConnection();
    ASSERT_TRUE(testing::WaitUntil([&] { return !Pauses(logged, "its mountpoints: ").empty(); }));
    port.Close();
    std::string line;
    for (const std::string& each : logged.Lines())
        if (each.find("its mountpoints: ") != std::string::npos)
            line = each;
    EXPECT_NE(line.find("has no mountpoint \"RTCM3\"; its mountpoints: MOUNTPOINT_WITH_A_LONG_NAME_0, "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" more; next attempt in "), std::string::npos) << line;
    EXPECT_EQ(line.find("at least"), std::string::npos) << line;
    EXPECT_LT(line.size(), std::size_t(CLogPipe::kLineSize));
    EXPECT_EQ(port.LastProblem(),
              line.substr(line.find("the caster "), line.find("; next attempt") - line.find("the caster ")));
}

// A line break or space in a mountpoint, user or password would put lines of
// its own into the request: the port refuses the name and asks nothing.
TEST_F(NtripSerialPortTest, NamesThatWouldInjectHeaderLinesAreRefusedBeforeConnecting)
{
    Start({CNtripCaster::Version::Two, "RTCM3", "", ""});
    for (const std::string& bad : {Name("", "RTCM3 HTTP/1.1\r\nX-Injected: 1"), Name("", "RTCM3\r\n"),
                                   Name("rover\r\nX-Injected: 1@", "RTCM3"), Name("rover:pw\n@", "RTCM3")}) {
        EXPECT_FALSE(port.Open(bad.c_str())) << bad;
        EXPECT_NE(port.FailureReason().find("holds a"), std::string::npos) << port.FailureReason();
        EXPECT_NE(port.FailureReason().find("control character"), std::string::npos) << port.FailureReason();
        EXPECT_EQ(port.FailureReason().find("pw"), std::string::npos) << port.FailureReason();
    }
    // The caster saw none of them; a clean name still gets the stream.
    OpenAndStart(Name("", "RTCM3"));
    ASSERT_TRUE(testing::WaitUntil([&] { return caster.Streams() == 1; }));
    EXPECT_EQ(caster.Requests().size(), 1u);
}

// The byte pipe takes the stream path and the position, and neither its log
// nor its failures show the password.
TEST_F(NtripSerialPortTest, BytePipeOpensItByStreamPathAndLogsWithoutThePassword)
{
    Start({CNtripCaster::Version::Two, "VRS", "u", "pw"});
    CLogPipe logPipe;
    testing::LogRecorder logged(&logPipe);
    CBytePipeSubscription pipe(&logPipe);
    pipe.SetGgaPosition(sGgaPosition{1, 2, 3});
    PortRequest request;
    const std::string where = "127.0.0.1:" + std::to_string(caster.Port());
    request.name = "ntrip://u:pw@" + where + "/VRS";
    ASSERT_TRUE(pipe.OpenPort(request)) << pipe.OpenFailure();
    ASSERT_TRUE(testing::WaitUntil([&] { return caster.Upstream().find("$GPGGA") != std::string::npos; }));
    caster.DropConnection();
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return logged.Count("NTRIP:u:****@" + where + "/VRS: reconnected to the caster") == 1; }));
    EXPECT_EQ(logged.Count("Open NTRIP:u:****@" + where + "/VRS, 38400,8N1"), 1u);
    for (const std::string& line : logged.Lines())
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
    pipe.ClosePort();

    request.name = "ntrip://u:pw@" + where;
    EXPECT_FALSE(pipe.OpenPort(request));
    EXPECT_EQ(pipe.OpenFailure().find("pw"), std::string::npos) << pipe.OpenFailure();
    request.name = "ntrip://u:pw@127.0.0.1:99999/VRS";
    EXPECT_FALSE(pipe.OpenPort(request));
    EXPECT_EQ(pipe.OpenFailure(),
              "ntrip://u:****@127.0.0.1:99999/VRS: caster address: the port is not a number from 1 to 65535");
}

}  // namespace
}  // namespace TolvarRT
