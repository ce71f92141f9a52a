// Link tests on real ports: the --source choices, and a whole run over the
// emulated radio link with the log file the engineer asked for.
#include <gtest/gtest.h>

#include <httplib.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "capture_manifest.h"
#include "cli/demo_command.h"
#include "cli/events_report.h"
#include "cli/run_command.h"
#include "core/utf8_text.h"
#include "decoders/dc_packet.h"
#include "ntrip_caster.h"
#include "packet_bytes.h"
#include "pty_pair.h"
#include "pty_relay.h"
#include "served_stats.h"
#include "sim/emulated_radio_link.h"
#include "stats/link_figures.h"
#include "tcp_server.h"
#include "temp_folder.h"
#include "wait_until.h"
#include "web/json_text.h"

namespace {

TEST(RunTest, SourceChoicesNameAPortOrAGeneratorAndItsPort)
{
    struct Case {
        const char* text;
        bool valid;
        const char* port;
        bool fakeCmr;
        bool fakeAts;
    };
    for (const Case& each : {Case{"/dev/ttyUSB1", true, "/dev/ttyUSB1", false, false},
                             Case{"TCP:127.0.0.1:5017", true, "TCP:127.0.0.1:5017", false, false},
                             Case{"fake-cmr:/dev/ttyUSB1", true, "/dev/ttyUSB1", true, false},
                             Case{"fake-ats:UDP:127.0.0.1:5017", true, "UDP:127.0.0.1:5017", false, true},
                             Case{"fake-cmr", false, "", false, false}, Case{"fake-ats:", false, "", false, false},
                             Case{"", false, "", false, false}}) {
        cli::sPortChoice choice;
        std::string error;
        ASSERT_EQ(cli::ParseSourceChoice(each.text, choice, error), each.valid) << each.text;
        if (!each.valid) {
            EXPECT_NE(error.find("--source"), std::string::npos) << each.text;
            continue;
        }
        EXPECT_EQ(choice.port, each.port);
        EXPECT_EQ(choice.fakeCmr, each.fakeCmr) << each.text;
        EXPECT_EQ(choice.fakeAts, each.fakeAts) << each.text;
    }
}

TEST(RunTest, AGeneratedSourceOverARadioLinkIsMeasuredAndLogged)
{
    TolvarRT::sRadioChannel channel;
    channel.lossPercent = 10;
    channel.seed = 11;
    TolvarRT::CEmulatedRadioLink link(channel);
    std::string error;
    ASSERT_TRUE(link.Start(error)) << error;

    char folder[] = "/tmp/tolvar-run-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    cli::sRunOptions options;
    options.listener.port = link.RoverPort();
    options.listener.baudRate = 115200;
    ASSERT_TRUE(cli::ParseSourceChoice("fake-cmr:" + link.BasePort(), options.source, error));
    options.source.baudRate = 115200;
    options.schedule = 0;
    options.logFile = std::string(folder) + "/run.txt";
    options.logLevel = 3;
    options.loop.seconds = 3;
    std::ostringstream progress;
    const cli::sRunResult result = cli::RunLinkTest(options, progress);
    ASSERT_TRUE(result.error.empty()) << result.error;
    link.Stop();

    EXPECT_NE(result.figures.title.find("<Gen Fake>"), std::string::npos) << result.figures.title;
    EXPECT_EQ(result.figures.seconds, 3u);
    const TolvarRT::sRadioAccount account = link.Account();
    const TolvarRT::sLinkFigures total = TolvarRT::LinkTotal(result.figures.measured);
    EXPECT_GT(account.sent, 2u);
    EXPECT_EQ(total.sent, account.sent) << "the drain waited for the last frames";
    EXPECT_EQ(total.matched, account.delivered);
    EXPECT_EQ(total.missed, account.dropped);

    std::ifstream file(options.logFile);
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_NE(log.str().find("Open " + link.BasePort()), std::string::npos);
    EXPECT_NE(log.str().find("Summary of Packets received"), std::string::npos) << "the final summary is logged";
    EXPECT_NE(log.str().find("Rx Vendcomm CMD="), std::string::npos) << "the level asked for, above the default";
    EXPECT_NE(cli::RunText(result).find("CMR Type 0"), std::string::npos);
    EXPECT_EQ(cli::RunJson(result)["seconds"], 3);
}

TEST(RunTest, AFakeATSSourceGeneratesFramesThatTheListenerDecodesAndMatches)
{
    TolvarRT::testing::PtyPair base, rover;
    ASSERT_TRUE(base.IsValid() && rover.IsValid());
    TolvarRT::testing::PtyRelay radio(base, rover);
    cli::sRunOptions options;
    options.listener.port = rover.SlavePath();
    std::string error;
    ASSERT_TRUE(cli::ParseSourceChoice("fake-ats:" + base.SlavePath(), options.source, error));
    options.loop.seconds = 1;
    std::ostringstream progress;
    const cli::sRunResult result = cli::RunLinkTest(options, progress);
    ASSERT_TRUE(result.error.empty()) << result.error;

    ASSERT_EQ(result.figures.measured.size(), 1u) << cli::RunText(result);
    const TolvarRT::sLinkFigures& ats = result.figures.measured[0];
    EXPECT_EQ(TolvarRT::KeyClass(ats.key), unsigned(TolvarRT::kFrameClassATS));
    EXPECT_GT(ats.sent, 2u) << "about six a second";
    EXPECT_EQ(ats.received, ats.sent);
    EXPECT_EQ(ats.matched, ats.sent) << cli::RunText(result);
    EXPECT_EQ(ats.missed + ats.unmatched + ats.inFlight, 0u) << cli::RunText(result);
}

TEST(RunTest, ALogFileThatCannotBeCreatedStopsTheRunWithTheReason)
{
    cli::sRunOptions options;
    options.listener.port = "/dev/null";
    options.logFile = "/no/such/folder/run.txt";
    std::ostringstream progress;
    const cli::sRunResult result = cli::RunLinkTest(options, progress);
    EXPECT_EQ(result.error, "/no/such/folder/run.txt: No such file or directory");
}

// What the engineer reads when the caster gives no stream: the mountpoints
// on offer, and never the password, in the progress line or the error.
TEST(RunTest, AnUnknownMountpointStopsTheRunListingTheCastersMountpoints)
{
    TolvarRT::testing::CNtripCaster caster;
    ASSERT_TRUE(caster.Start({TolvarRT::testing::CNtripCaster::Version::One, "RTCM3", "me", "secret"}));
    cli::sRunOptions options;
    options.listener.port = "ntrip://me:secret@127.0.0.1:" + std::to_string(caster.Port()) + "/RTMC3";
    options.loop.progress = true;
    std::ostringstream progress;
    const cli::sRunResult result = cli::RunLinkTest(options, progress);
    EXPECT_EQ(result.error, "ntrip://me:****@127.0.0.1:" + std::to_string(caster.Port()) +
                                "/RTMC3: the caster 127.0.0.1:" + std::to_string(caster.Port()) +
                                " has no mountpoint \"RTMC3\"; its mountpoints: RTCM3, VRS (needs a GGA position)");
    EXPECT_NE(progress.str().find("me:****@"), std::string::npos) << progress.str();
    EXPECT_EQ(progress.str().find("secret"), std::string::npos);
}

std::uint64_t Received(const cli::sTestFigures& figures)
{
    std::uint64_t frames = 0;
    for (const TolvarRT::sLinkFigures& type : figures.measured)
        frames += type.received;
    return frames;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A caster's stream is no radio: nothing goes up it but the GGA asked for,
// and the frames count from its first byte, those the caster sends at once
// on connecting included.
TEST(RunTest, AnNtripListenerIsNeverProbedAndCountsEveryFrameFromTheFirstByte)
{
    TolvarRT::testing::CNtripCaster caster;
    ASSERT_TRUE(caster.Start({TolvarRT::testing::CNtripCaster::Version::Two, "RTCM3", "me", "secret"}));
    caster.Send(ReadFile(TolvarRT::testing::CapturePath("testglo.rtcm3")));
    cli::sRunOptions options;
    options.listener.port = "NTRIP:me:secret@127.0.0.1:" + std::to_string(caster.Port()) + "/RTCM3";
    options.ggaText = "52.52,13.40,40";
    TolvarRT::sGgaPosition position;
    ASSERT_TRUE(TolvarRT::ParseGgaPosition(options.ggaText, position));
    options.ggaPosition = position;
    options.loop.seconds = 1;
    std::vector<std::string> notes;
    options.loop.onNote = [&](const std::string& note) { notes.push_back(note); };
    std::ostringstream progress;
    const cli::sRunResult result = cli::RunLinkTest(options, progress);
    ASSERT_TRUE(result.error.empty()) << result.error;

    EXPECT_EQ(Received(result.figures), 429u) << cli::RunText(result);
    EXPECT_TRUE(notes.empty()) << notes.front();
    const std::string upstream = caster.Upstream();
    ASSERT_FALSE(upstream.empty()) << "the GGA goes up";
    std::istringstream lines(upstream);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("$G", 0), 0u) << "nothing but GGA sentences: " << line;
    EXPECT_EQ(upstream.find(char(TolvarRT::kPacketStx)), std::string::npos);
}

// What a device on a TCP port is sent: the identity request and the radio
// mode when it is probed (a radio behind a serial-to-network bridge answers
// them), nothing with --no-probe or --nmea.
TEST(RunTest, ATcpPeerIsProbedUnlessTheProbeIsTurnedOffOrItSendsNmea)
{
    using TolvarRT::testing::Bytes;
    for (const char* how : {"probed", "--no-probe", "--nmea"}) {
        SCOPED_TRACE(how);
        TolvarRT::testing::CTcpServer peer;
        ASSERT_TRUE(peer.Listen());
        cli::sRunOptions options;
        options.listener.port = "TCP:127.0.0.1:" + std::to_string(peer.Port());
        options.noProbe = std::string(how) == "--no-probe";
        options.nmea = std::string(how) == "--nmea";
        options.loop.seconds = 1;
        std::ostringstream progress;
        auto run = std::async(std::launch::async, [&] { return cli::RunLinkTest(options, progress); });
        ASSERT_TRUE(peer.Accept());
        Bytes asked;
        if (std::string(how) == "probed") {
            // Answered at once, so that the probe does not sit out its waits.
            asked = peer.Receive(6);
            peer.Send(TolvarRT::testing::TextPacket(TolvarRT::kPacketIdentityReply, "PRODUCT,Bridge 1,X;"));
            const Bytes radio = peer.Receive(7 + 3);
            asked.insert(asked.end(), radio.begin(), radio.end());
            peer.Send(TolvarRT::testing::TextPacket(TolvarRT::kPacketRadioCommand, "\xA2"));
            ASSERT_GE(asked.size(), 8u);
            EXPECT_EQ(asked[2], TolvarRT::kPacketIdentityRequest);
            EXPECT_EQ(asked[8], TolvarRT::kPacketRadioCommand);
        } else {
            EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(1500)).empty());
        }
        const cli::sRunResult result = run.get();
        EXPECT_TRUE(result.error.empty()) << result.error;
        EXPECT_EQ(result.figures.seconds, 1u) << "counted from the end of the probe";
    }
}

void ExpectTheReportOf(const std::string& eventsFile, const cli::sTestFigures& live)
{
    std::ifstream in(eventsFile);
    const cli::sEventsReport report = cli::ReadEventsReport(in);
    EXPECT_EQ(report.malformed, 0u);
    EXPECT_EQ(report.events, live.eventLines);
    ASSERT_EQ(report.types.size(), live.measured.size());
    for (std::size_t i = 0; i < report.types.size(); ++i) {
        const TolvarRT::sLinkFigures& was = live.measured[i];
        SCOPED_TRACE(was.name);
        EXPECT_EQ(report.types[i].name, was.name);
        EXPECT_EQ(report.types[i].sent, was.sent);
        EXPECT_EQ(report.types[i].received, was.received);
        EXPECT_EQ(report.types[i].matched, was.matched);
        EXPECT_EQ(report.types[i].Unmatched(), was.unmatched);
    }
}

// The events file begins with the statistics' last reset (the Source's), so
// that `tolvar report` gives the run's own figures: on the emulated link, and
// with a Listener that had frames before the Source connected.
TEST(RunTest, TheReportOfARunsEventsGivesItsLiveFigures)
{
    TolvarRT::testing::TempFolder folder;
    cli::sDemoOptions demo;
    demo.loop.seconds = 3;
    demo.schedule = 0;
    demo.channel.seed = 5;
    demo.channel.lossPercent = 20;
    demo.loop.eventsFile = folder.File("demo.jsonl");
    std::ostringstream progress;
    const cli::sDemoResult demoRun = cli::RunDemo(demo, progress);
    ASSERT_TRUE(demoRun.error.empty()) << demoRun.error;
    EXPECT_GT(TolvarRT::LinkTotal(demoRun.figures.measured).matched, 0u);
    ExpectTheReportOf(demo.loop.eventsFile, demoRun.figures);

    TolvarRT::testing::CNtripCaster caster;
    ASSERT_TRUE(caster.Start({}));
    const std::string capture = TolvarRT::testing::CapturePath("testglo.rtcm3");
    caster.Send(ReadFile(capture));
    cli::sRunOptions options;
    options.listener.port = "NTRIP:127.0.0.1:" + std::to_string(caster.Port()) + "/RTCM3";
    options.source.port = "FILE:" + capture;
    options.loop.seconds = 1;
    options.loop.eventsFile = folder.File("run.jsonl");
    const cli::sRunResult run = cli::RunLinkTest(options, progress);
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(TolvarRT::LinkTotal(run.figures.measured).sent, 429u);
    ExpectTheReportOf(options.loop.eventsFile, run.figures);
}

}  // namespace

namespace {

// A capture named in Latin-1, as old Windows tools name them: the name is in
// the title, and so in the JSON, the served statistics and the status page.
TEST(RunTest, APortNameThatIsNotUtf8ReachesTheJsonAndThePagesAsReplacementCharacters)
{
    TolvarRT::testing::TempFolder folder;
    const std::string latin1 = folder.File("caf\xE9.raw");
    {
        std::ofstream file(latin1, std::ios::binary);
        const std::string capture = ReadFile(TolvarRT::testing::CapturePath("testglo.rtcm3"));
        file.write(capture.data(), std::streamsize(capture.size()));
    }
    cli::sRunOptions options;
    options.listener.port = "FILE:" + latin1;
    options.loop.seconds = 2;
    options.loop.serve = "127.0.0.1:0";
    options.loop.eventsFile = folder.File("events.jsonl");
    std::promise<std::string> served;
    options.loop.onServing = [&](const std::string& url) { served.set_value(url); };
    std::ostringstream progress;
    std::future<cli::sRunResult> run =
        std::async(std::launch::async, [&] { return cli::RunLinkTest(options, progress); });
    const std::string url = served.get_future().get();
    httplib::Client client(url.substr(0, url.size() - 1));
    ASSERT_TRUE(cli::testing::WaitForServedRows(url, std::chrono::seconds(10)));
    // Frames count from the first byte; the title follows once the port is open.
    EXPECT_TRUE(TolvarRT::testing::WaitUntil(
        [&] {
            const auto stats = client.Get("/api/stats");
            return stats && stats->status == 200 &&
                   nlohmann::json::parse(stats->body)["title"].get<std::string>().find("caf\xEF\xBF\xBD.raw") !=
                       std::string::npos;
        },
        std::chrono::seconds(10)));
    const auto page = client.Get("/");
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_EQ(TolvarRT::ValidUtf8(page->body), page->body);
    EXPECT_NE(page->body.find("caf\xEF\xBF\xBD.raw"), std::string::npos);

    const cli::sRunResult result = run.get();
    ASSERT_TRUE(result.error.empty()) << result.error;
    const nlohmann::json json = nlohmann::json::parse(web::JsonText(cli::RunJson(result), 2));
    EXPECT_NE(json["title"].get<std::string>().find("caf\xEF\xBF\xBD.raw"), std::string::npos);
    EXPECT_FALSE(json["rows"].empty()) << "the figures are all there";
    std::istringstream lines(TolvarRT::testing::TempFolder::Contents(options.loop.eventsFile));
    std::string line;
    while (std::getline(lines, line))
        ASSERT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
}

}  // namespace
