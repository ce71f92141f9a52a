// The tolvar command: link tests without windows, and offline decoding of
// capture files.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "app/tolvar_test_suite_doc.h"
#include "cli/capture_replay.h"
#include "cli/console.h"
#include "cli/decode_command.h"
#include "cli/demo_command.h"
#include "cli/events_report.h"
#include "cli/interrupt_wait.h"
#include "cli/latency_svg.h"
#include "cli/monitor_command.h"
#include "cli/ports_command.h"
#include "cli/run_command.h"
#include "cli/verdict.h"
#include "ports/port_factory.h"
#include "web/json_text.h"
#include "web/status_server.h"

namespace {

// Exit statuses: 0 success, 1 a port or file could not be opened, 2 bad
// arguments, 3 the test ran but a --require or --max-latency failed, 4 the
// test ran (and passed what was required) but its log file, recording or
// events file lost data.
constexpr int kCannotOpen = 1;
constexpr int kBadArguments = 2;
constexpr int kRequirementFailed = 3;
constexpr int kDataLost = 4;

// --require and --max-latency as given; checked as they are parsed.
struct sVerdictOptions {
    std::vector<std::string> received;
    double maxLatencyMs = -1.0;  // negative: not asked

    std::vector<cli::sRequirement> Requirements() const
    {
        std::vector<cli::sRequirement> requirements;
        for (const std::string& text : received) {
            std::string error;
            requirements.emplace_back();
            cli::ParseReceivedRequirement(text, requirements.back(), error);
        }
        if (maxLatencyMs >= 0.0)
            requirements.push_back(cli::MaxLatencyRequirement(maxLatencyMs));
        return requirements;
    }
};

// A demonstration always has its generator as Source.
bool WithSource(const cli::sDemoResult&)
{
    return true;
}
bool WithSource(const cli::sRunResult& result)
{
    return result.withSource;
}

int Decode(const std::vector<std::string>& files, std::size_t chunkSize, bool ats, bool json, bool frames)
{
    // Every file is judged before any is decoded: one that cannot be read
    // stops the decoding before anything is printed.
    std::vector<TolvarRT::sJudgedCapture> captures;
    std::string error;
    for (const std::string& file : files)
        if (!TolvarRT::JudgeCaptures(file, captures, error)) {
            std::cerr << "tolvar: cannot read " << error << "\n";
            return kCannotOpen;
        }
    cli::CDecodeSession::ListingSink listing;
    if (frames)
        listing = [](const TolvarRT::sListedFrame& entry) { std::cout << cli::FrameLine(entry); };
    cli::sDecodeOptions options;
    options.chunkSize = chunkSize;
    options.ats = ats;
    cli::CDecodeSession session(options, listing);
    const auto deliver = [&session](const std::uint8_t* data, std::size_t length, bool startsChunk) {
        session.Deliver(data, length, startsChunk);
    };
    for (const TolvarRT::sJudgedCapture& capture : captures)
        if (!TolvarRT::PlayCapture(capture, chunkSize, deliver, error)) {
            std::cerr << "tolvar: cannot read " << error << "\n";
            return kCannotOpen;
        }
    const cli::sDecodeResult result = session.Finish();
    if (json)
        std::cout << web::JsonText(cli::DecodeJson(result), 2) << "\n";
    else if (!frames)
        std::cout << cli::DecodeText(result);
    return 0;
}

// A test run from the terminal: the table redrawn there unless JSON is asked
// for or stdout is not one, what goes wrong on stderr, Ctrl+C ends it.
void OnTerminal(cli::sTestLoop& loop, cli::CInterruptWait& interrupts, bool json)
{
    loop.progress = !json && isatty(STDOUT_FILENO);
    loop.onServing = [](const std::string& url) { std::cerr << "tolvar: status page at " << url << "\n"; };
    loop.onWarning = [](const std::string& warning) { std::cerr << "tolvar: " << warning << "\n"; };
    loop.onNote = loop.onWarning;
    loop.onInterrupt = [&interrupts](std::function<void()> cancel) { interrupts.SetCancel(std::move(cancel)); };
    loop.wait = [&interrupts](std::chrono::steady_clock::time_point until) { return interrupts.WaitUntil(until); };
}

// Runs a link test and prints its figures. Ctrl+C ends the test early, with
// the figures so far; the progress redraw is for terminals only.
template <typename Options, typename Result>
int RunAndReport(Options options, const sVerdictOptions& verdictOptions,
                 Result (*runTest)(const Options&, std::ostream&), nlohmann::json (*toJson)(const Result&),
                 std::string (*toText)(const Result&))
{
    cli::CInterruptWait interrupts;
    OnTerminal(options.loop, interrupts, options.json);
    const Result result = runTest(options, std::cout);
    if (!result.error.empty()) {
        std::cerr << "tolvar: " << result.error << "\n";
        return kCannotOpen;
    }
    const std::vector<cli::sRequirement> requirements = verdictOptions.Requirements();
    const cli::sVerdict verdict = cli::Judge(requirements, result.figures.measured, WithSource(result));
    if (options.json) {
        nlohmann::json json = toJson(result);
        if (!requirements.empty())
            json["verdict"] = cli::VerdictJson(verdict);
        std::cout << web::JsonText(json, 2) << "\n";
    } else {
        std::cout << toText(result);
        if (!requirements.empty())
            std::cout << cli::VerdictLine(verdict);
    }
    if (!verdict.passed)
        return kRequirementFailed;
    if (result.figures.LostData()) {
        std::cerr << "tolvar: the test's log file, recording or events file lost data\n";
        return kDataLost;
    }
    return 0;
}

// What a test's options name that can be judged before anything is opened:
// the status page's address and the ports (option and port name). False
// with the malformed one named on stderr.
bool CheckTestArguments(const cli::sTestLoop& loop, const std::vector<std::pair<const char*, std::string>>& ports = {})
{
    std::string error;
    std::string host;
    int port = 0;
    if (!loop.serve.empty() && !web::ParseServeAddress(loop.serve, host, port, error)) {
        std::cerr << "tolvar: " << error << "\n";
        return false;
    }
    for (const auto& [option, name] : ports) {
        if (!TolvarRT::CheckPortName(name, error)) {
            std::cerr << "tolvar: " << option << " " << error << "\n";
            return false;
        }
    }
    return true;
}

// With dryRun the arguments are only judged: nothing is opened, nothing is
// sent, and the status says whether the test would start.
int Run(cli::sRunOptions options, const sVerdictOptions& verdictOptions, const std::string& sourceText,
        bool generatorOptionsGiven, bool dryRun)
{
    std::string error;
    if (!sourceText.empty() && !cli::ParseSourceChoice(sourceText, options.source, error)) {
        std::cerr << "tolvar: " << error << "\n";
        return kBadArguments;
    }
    std::vector<std::pair<const char*, std::string>> ports = {{"--listener", options.listener.port}};
    if (!options.source.port.empty())
        ports.emplace_back("--source", options.source.port);
    if (!CheckTestArguments(options.loop, ports))
        return kBadArguments;
    if (!options.ggaText.empty()) {
        TolvarRT::sGgaPosition position;
        if (!TolvarRT::ParseGgaPosition(options.ggaText, position)) {
            std::cerr << "tolvar: --gga " << options.ggaText << ": expected LAT,LON,HEIGHT in degrees and metres\n";
            return kBadArguments;
        }
        options.ggaPosition = position;
    }
    if (generatorOptionsGiven && !options.source.fakeCmr) {
        std::cerr << "tolvar: --schedule and --svs set the fake CMR generator: --source fake-cmr:PORT\n";
        return kBadArguments;
    }
    if (dryRun)
        return 0;
    return RunAndReport(options, verdictOptions, cli::RunLinkTest, cli::RunJson, cli::RunText);
}

// Every link of the configuration at once. On a terminal the table of links
// is redrawn once a second; otherwise it is printed once, at the end.
int Monitor(const std::string& configFile, cli::sMonitorOptions options, bool json, bool dryRun)
{
    std::string error;
    if (!cli::ReadMonitorConfig(configFile, options.config, error)) {
        std::cerr << "tolvar: " << error << "\n";
        return kBadArguments;
    }
    if (!CheckTestArguments(options.loop))
        return kBadArguments;
    if (dryRun)
        return 0;
    cli::CInterruptWait interrupts;
    OnTerminal(options.loop, interrupts, json);
    const cli::sMonitorResult result = cli::RunMonitor(options, std::cout);
    if (!result.error.empty()) {
        std::cerr << "tolvar: " << result.error << "\n";
        return kCannotOpen;
    }
    if (json)
        std::cout << web::JsonText(cli::MonitorJson(result), 2) << "\n";
    else
        std::cout << cli::MonitorText(result);
    return cli::MonitorStatus(result);
}

int Report(const std::string& eventsFile, const std::string& svgFile, bool json)
{
    std::ifstream in(eventsFile);
    if (!in) {
        std::cerr << "tolvar: cannot read " << eventsFile << ": " << std::strerror(errno) << "\n";
        return kCannotOpen;
    }
    const cli::sEventsReport report = cli::ReadEventsReport(in);
    if (in.bad()) {
        std::cerr << "tolvar: cannot read " << eventsFile << ": " << std::strerror(errno) << "\n";
        return kCannotOpen;
    }
    // Not an events file, or an empty one: no summary to make.
    if (report.events == 0) {
        std::cerr << "tolvar: " << eventsFile << " holds no event\n";
        return kCannotOpen;
    }
    if (!svgFile.empty()) {
        std::ofstream svg(svgFile);
        const std::string since = report.firstUtc.empty() ? std::string() : ", from " + report.firstUtc;
        svg << cli::LatencySvg(report, "Latency per frame type: " + eventsFile + since);
        svg.close();
        if (!svg) {
            std::cerr << "tolvar: cannot write " << svgFile << ": " << std::strerror(errno) << "\n";
            return kCannotOpen;
        }
    }
    if (json)
        std::cout << web::JsonText(cli::EventsReportJson(report), 2) << "\n";
    else
        std::cout << cli::EventsReportText(report);
    return 0;
}

int Ports()
{
    for (const cli::sSerialDevice& device : cli::DescribeSerialDevices()) {
        std::cout << device.path;
        if (!device.driver.empty())
            std::cout << "  [" << device.driver << "]";
        if (!device.description.empty())
            std::cout << "  " << device.description;
        std::cout << "\n";
    }
    return 0;
}

const std::map<std::string, unsigned> kParities = {{"N", 0}, {"O", 1}, {"E", 2}};
const std::map<std::string, int> kLogLevels = {{"none", 0}, {"basic", 1}, {"most", 2}, {"all", 3}};

void AddRecordOption(CLI::App& command, std::string& folder)
{
    command.add_option("--record", folder,
                       "Record each side's raw bytes and the arrival time of every chunk in DIR (listener.raw, "
                       "listener.tags, source.raw, source.tags), for a replay through FILE:DIR/listener.raw");
}

void AddLinkBpsOption(CLI::App& command, unsigned& linkBps)
{
    command
        .add_option("--link-bps", linkBps,
                    "The radio's bit rate: show the share of it the corrections take (10 bits a byte), with a "
                    "warning above 80 %")
        ->check(CLI::PositiveNumber);
}

void AddMatchWindowOption(CLI::App& command, double& seconds)
{
    command
        .add_option("--match-window", seconds,
                    "SECONDS: how long after it was sent a frame may still arrive and be matched; older ones count "
                    "as missed")
        ->capture_default_str()
        ->check(CLI::Range(0.1, double(CTolvarTestSuiteDoc::kMaxMatchWindowS)));
}

void AddServeOption(CLI::App& command, std::string& serve)
{
    command.add_option("--serve", serve,
                       "Serve the status page, \"/\" and \"/api/stats\" at ADDR:PORT while the test runs (127.0.0.1 "
                       "unless told otherwise)");
}

void AddEventsOption(CLI::App& command, std::string& file)
{
    command.add_option("--events", file,
                       "Write one JSON line per frame counted on either side and per outage or run of corruption "
                       "to FILE, for `tolvar report`");
}

void AddVerdictOptions(CLI::App& command, sVerdictOptions& options)
{
    const CLI::Validator requirement(
        [](std::string& text) {
            cli::sRequirement parsed;
            std::string error;
            return cli::ParseReceivedRequirement(text, parsed, error) ? std::string() : error;
        },
        "TYPE:MIN%");
    command
        .add_option("--require", options.received,
                    "TYPE:MIN%: at least MIN percent of the frames of TYPE the Source sent were received and "
                    "matched over the run (TYPE as the statistics name it, any case; \"All types\" for the "
                    "whole run); repeatable. The command exits 3 when a requirement fails")
        ->allow_extra_args(false)
        ->check(requirement);
    command
        .add_option("--max-latency", options.maxLatencyMs,
                    "MS: no matched frame of any type took longer than this over the run; exits 3 otherwise")
        ->check(CLI::NonNegativeNumber);
}

void AddLogOptions(CLI::App& command, std::string& file, int& level)
{
    auto* log = command.add_option("--log", file, "Write the log to this file");
    command.add_option("--log-level", level, "What the log file takes: none, basic, most or all")
        ->transform(CLI::CheckedTransformer(kLogLevels, CLI::ignore_case))
        ->needs(log);
}

}  // namespace

int main(int argc, char** argv)
{
    cli::UseBinaryStandardStreams();
    CLI::App app{"Tolvar Test Suite: tests of radio links carrying GNSS corrections", "tolvar"};
    app.require_subcommand(1);

    auto* decode = app.add_subcommand("decode", "Decode capture files as the Listener's decoders would");
    std::vector<std::string> files;
    std::size_t chunkSize = 1024;
    bool ats = false;
    bool json = false;
    decode->add_option("--chunk", chunkSize, "Bytes handed to the decoders at a time, as a port would")
        ->check(CLI::Range(std::size_t(1), std::size_t(65536)));
    decode->add_flag("--ats", ats, "Also cut ATS frames (off by default: any 0x80..0x04 run is one)");
    bool frames = false;
    auto* jsonFlag = decode->add_flag("--json", json, "Print one JSON document");
    decode
        ->add_flag("--frames", frames,
                   "Print one JSON line per frame and per run of bytes in no decoder's frame (\"lost\"), in "
                   "stream order: offset, length, class, type, name and the chunk that published it")
        ->excludes(jsonFlag);
    decode
        ->add_option("FILE", files,
                     "Capture files, recorded sides (NAME.raw, cut as received by NAME.tags beside it) or "
                     "recording folders, decoded one after the other")
        ->required();

    auto* ports = app.add_subcommand("ports", "List the serial devices present");

    auto* demo = app.add_subcommand("demo", "Run a whole link test on the built-in emulated radio link");
    cli::sDemoOptions demoOptions;
    demo->add_option("--seconds", demoOptions.loop.seconds, "How long the generator sends")
        ->check(CLI::Range(1u, 86400u))
        ->capture_default_str();
    demo->add_option("--schedule", demoOptions.schedule, "Fake CMR schedule 0..6")
        ->check(CLI::Range(0u, 6u))
        ->capture_default_str();
    demo->add_option("--svs", demoOptions.svs, "Simulated satellites")
        ->check(CLI::Range(1u, 15u))
        ->capture_default_str();
    demo->add_option("--loss", demoOptions.channel.lossPercent, "Packets dropped, percent")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    demo->add_option("--latency", demoOptions.channel.latencyMs, "Delay of every packet, ms")
        ->check(CLI::Range(0u, 10000u))
        ->capture_default_str();
    demo->add_option("--jitter", demoOptions.channel.jitterMs, "Uniform extra delay up to this, ms")
        ->check(CLI::Range(0u, 10000u))
        ->capture_default_str();
    demo->add_option("--corrupt", demoOptions.channel.corruptPercent, "Packets with one byte changed, percent")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    demo->add_option("--seed", demoOptions.channel.seed, "Seed of the link's randomness")->capture_default_str();
    std::vector<std::string> dropTexts;
    demo->add_option("--drop", dropTexts,
                     "Drop every packet from FROM to TO seconds after the start (FROM-TO, e.g. 20-30; repeatable)")
        ->each([&demoOptions](const std::string& text) {
            TolvarRT::sDropWindow window;
            if (!cli::ParseDropWindow(text, window))
                throw CLI::ValidationError("--drop", text + ": expected FROM-TO in seconds, FROM below TO");
            demoOptions.channel.dropWindows.push_back(window);
        });
    AddLinkBpsOption(*demo, demoOptions.loop.linkBps);
    AddMatchWindowOption(*demo, demoOptions.loop.matchWindowS);
    demo->add_flag("--json", demoOptions.json, "Print one JSON document at the end");
    AddServeOption(*demo, demoOptions.loop.serve);
    AddRecordOption(*demo, demoOptions.loop.recordFolder);
    AddEventsOption(*demo, demoOptions.loop.eventsFile);
    sVerdictOptions demoVerdict;
    AddVerdictOptions(*demo, demoVerdict);
    AddLogOptions(*demo, demoOptions.logFile, demoOptions.logLevel);
    demo->add_option("--log-pane", demoOptions.paneLevel,
                     "Also queue the log for a log pane at this level (none, basic, most or all), shown by a "
                     "thread of its own as the desktop's pane would be")
        ->transform(CLI::CheckedTransformer(kLogLevels, CLI::ignore_case));

    auto* run = app.add_subcommand(
        "run", "Test a real link: the Listener on the rover's port, optionally a Source on the base's port");
    run->footer(
        "PORT is a serial device (/dev/ttyUSB0, ttyS0, COM1), TCP:host:port, UDP:host:port,\n"
        "NTRIP:[user[:password]@]host[:port]/mountpoint,\n"
        "TCPSVR:[addr:]port (listen for the device to connect) or FILE:path[::xSPEED] (replay a recording\n"
        "made with --record at its own pace, SPEED times faster, ::x0 as fast as possible; or a capture file),\n"
        "or a stream path: serial://device[:baud[:bits[:parity[:stop]]]], tcpcli://host:port,\n"
        "tcpsvr://[addr]:port, udp://host:port, ntrip://user:password@host:port/mount, file://path.\n"
        "--source fake-cmr:PORT (or fake-ats:PORT) generates the frames and sends them out of PORT to the base\n"
        "radio; the Listener's port receives them from the rover radio.\n"
        "A serial, TCP, UDP or TCP server port is probed first (identity requests, the radio's mode; a few\n"
        "seconds when nothing answers, shown on stderr), and --seconds counts from the end of the probe.\n"
        "Without --seconds the test runs until Ctrl+C. --log /dev/stderr shows the log as it is written.");
    cli::sRunOptions runOptions;
    std::string sourceText;
    run->add_option("--listener", runOptions.listener.port, "The rover's port")->required();
    run->add_option("--listener-baud", runOptions.listener.baudRate, "Listener baud rate")
        ->check(CLI::Range(50u, 4000000u))
        ->capture_default_str();
    run->add_option("--listener-parity", runOptions.listener.parity, "Listener parity: N, O or E")
        ->transform(CLI::CheckedTransformer(kParities, CLI::ignore_case));
    run->add_option("--gga", runOptions.ggaText,
                    "LAT,LON,HEIGHT (degrees, metres): a GGA sentence for it goes to an NTRIP caster every 10 s");
    run->add_flag("--nmea", runOptions.nmea,
                  "The Listener takes NMEA from a receiver: nothing is sent to it (no identity request, no radio "
                  "command)");
    run->add_flag("--no-probe", runOptions.noProbe,
                  "Send no identity request and no radio command to a serial, TCP, UDP or TCP server port either "
                  "(NTRIP casters and files are never probed): frames count from the first byte");
    auto* source = run->add_option("--source", sourceText, "The base's port, fake-cmr:PORT or fake-ats:PORT");
    run->add_option("--source-baud", runOptions.source.baudRate, "Source baud rate")
        ->check(CLI::Range(50u, 4000000u))
        ->needs(source)
        ->capture_default_str();
    run->add_option("--source-parity", runOptions.source.parity, "Source parity: N, O or E")
        ->transform(CLI::CheckedTransformer(kParities, CLI::ignore_case))
        ->needs(source);
    auto* schedule = run->add_option("--schedule", runOptions.schedule, "Fake CMR schedule 0..6")
                         ->check(CLI::Range(0u, 6u))
                         ->needs(source)
                         ->capture_default_str();
    auto* svs = run->add_option("--svs", runOptions.svs, "Simulated satellites")
                    ->check(CLI::Range(1u, 15u))
                    ->needs(source)
                    ->capture_default_str();
    run->add_option("--seconds", runOptions.loop.seconds, "How long the test runs (default: until Ctrl+C)")
        ->check(CLI::Range(1u, 31u * 86400u));
    AddLogOptions(*run, runOptions.logFile, runOptions.logLevel);
    run->add_flag("--ats", runOptions.ats, "Also decode ATS frames (always with --source fake-ats:PORT)");
    AddLinkBpsOption(*run, runOptions.loop.linkBps);
    AddMatchWindowOption(*run, runOptions.loop.matchWindowS);
    run->add_flag("--json", runOptions.json, "Print one JSON document at the end");
    AddServeOption(*run, runOptions.loop.serve);
    AddRecordOption(*run, runOptions.loop.recordFolder);
    AddEventsOption(*run, runOptions.loop.eventsFile);
    sVerdictOptions runVerdict;
    AddVerdictOptions(*run, runVerdict);
    bool dryRun = false;
    run->add_flag("--dry-run", dryRun,
                  "Check the arguments and exit, opening no port and no file: 0 when the test would start, 2 "
                  "otherwise");

    auto* monitor = app.add_subcommand("monitor", "Test every link a configuration file lists, at once");
    monitor->footer(
        "CONFIG is a YAML file: \"links:\", a list of links each with a name and a listener (a PORT as in\n"
        "run) and optionally a source, listener-baud, source-baud, match-window, require (TYPE:MIN% or a\n"
        "list of them), max-latency, probe (false unless told), nmea, record and events; \"defaults:\" sets\n"
        "any of these but name, listener and source for every link (record and events there are folders\n"
        "that hold NAME/ and NAME.jsonl per link). A link whose ports fail is tried again every 5 s while\n"
        "the others run. On a terminal one line per link is redrawn every second; otherwise the lines are\n"
        "printed at the end. Exit status: 0 every link passed, 3 a link failed a requirement or never\n"
        "opened, 4 a link's recording or events file lost data, 1 no link could open, 2 a bad CONFIG.");
    std::string configFile;
    cli::sMonitorOptions monitorOptions;
    bool monitorJson = false;
    bool monitorDryRun = false;
    monitor->add_option("CONFIG", configFile, "The configuration file")->required();
    monitor
        ->add_option("--seconds", monitorOptions.loop.seconds, "How long the links are tested (default: until Ctrl+C)")
        ->check(CLI::Range(1u, 31u * 86400u));
    monitor->add_flag("--json", monitorJson, "Print one JSON document with every link at the end");
    monitor->add_option("--serve", monitorOptions.loop.serve,
                        "Serve an index of the links at \"/\", each link's page at \"/link/NAME/\" and its "
                        "statistics at \"/link/NAME/api/stats\", and \"/metrics\" for every link at ADDR:PORT");
    monitor->add_flag("--dry-run", monitorDryRun,
                      "Read the configuration and check the arguments, opening no port: 0 when the monitor would "
                      "start, 2 otherwise");

    auto* report = app.add_subcommand("report", "Summarise an events file written with --events, and draw it");
    std::string eventsFile;
    std::string svgFile;
    bool reportJson = false;
    report->add_option("EVENTS", eventsFile, "The events file")->required();
    report->add_option("--svg", svgFile,
                       "Draw the latency of every matched frame over the test, per type, with the outages as "
                       "shaded bands, to this SVG file");
    report->add_flag("--json", reportJson, "Print one JSON document");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kBadArguments;
    }
    if (decode->parsed())
        return Decode(files, chunkSize, ats, json, frames);
    if (ports->parsed())
        return Ports();
    if (demo->parsed() && !CheckTestArguments(demoOptions.loop))
        return kBadArguments;
    if (demo->parsed())
        return RunAndReport(demoOptions, demoVerdict, cli::RunDemo, cli::DemoJson, cli::DemoText);
    if (run->parsed())
        return Run(runOptions, runVerdict, sourceText, schedule->count() + svs->count() > 0, dryRun);
    if (monitor->parsed())
        return Monitor(configFile, monitorOptions, monitorJson, monitorDryRun);
    if (report->parsed())
        return Report(eventsFile, svgFile, reportJson);
    return kBadArguments;
}
