// tolvar run: a real link, the Listener on the rover's port and optionally a
// Source on the base's port.
#include "cli/subcommands/run.h"

#include <CLI/CLI.hpp>

#include "cli/record_format_option.h"
#include "cli/subcommands/terminal_run.h"

namespace cli {

CLI::App* AddRunCommand(CLI::App& app, sRunArguments& arguments)
{
    auto* run = app.add_subcommand(
        "run", "Test a real link: the Listener on the rover's port, optionally a Source on the base's port");
    run->footer(
        "PORT is a serial device (/dev/ttyUSB0, ttyS0, COM1), TCP:host:port, UDP:host:port (a converter's UDP\n"
        "link protocol; both take port 4044 when none is given), NTRIP:[user[:password]@]host[:port]/mountpoint,\n"
        "UDPSVR:[addr:]port (receive plain UDP datagrams), UDPCLI:host:port (send them),\n"
        "TCPSVR:[addr:]port (listen for the device to connect) or FILE:path[::T][::xSPEED][::+SECONDS] (replay a\n"
        "recording made with --record, or by str2str with its .tag, at its own pace, SPEED times faster, ::x0 as\n"
        "fast as possible, from SECONDS in; or a capture file),\n"
        "or a stream path: serial://device[:baud[:bits[:parity[:stop]]]], tcpcli://host:port,\n"
        "tcpsvr://[addr]:port, udpsvr://[addr]:port, udpcli://host:port, ntrip://user:password@host:port/mount,\n"
        "file://path[::T][::xSPEED][::+SECONDS].\n"
        "--source fake-cmr:PORT (or fake-ats:PORT) generates the frames and sends them out of PORT to the base\n"
        "radio; the Listener's port receives them from the rover radio. --source fake-rtcm3:PORT sends RTCM v3\n"
        "instead: an epoch of MSM4 (or --msm 7) per GNSS every tick of --rate, 1005 every 10 s, 1033 every 30 s.\n"
        "A serial, TCP, UDP or TCP server port is probed first (identity requests, the radio's mode; a few\n"
        "seconds when nothing answers, shown on stderr), and --seconds counts from the end of the probe.\n"
        "Without --seconds the test runs until Ctrl+C. --log /dev/stderr shows the log as it is written.");
    sRunOptions& runOptions = arguments.options;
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
    auto* source = run->add_option("--source", arguments.sourceText,
                                   "The base's port, fake-cmr:PORT, fake-rtcm3:PORT or fake-ats:PORT");
    run->add_option("--source-baud", runOptions.source.baudRate, "Source baud rate")
        ->check(CLI::Range(50u, 4000000u))
        ->needs(source)
        ->capture_default_str();
    run->add_option("--source-parity", runOptions.source.parity, "Source parity: N, O or E")
        ->transform(CLI::CheckedTransformer(kParities, CLI::ignore_case))
        ->needs(source);
    arguments.schedule = run->add_option("--schedule", runOptions.schedule, "Fake CMR schedule 0..6")
                             ->check(CLI::Range(0u, 6u))
                             ->needs(source)
                             ->capture_default_str();
    arguments.svs = run->add_option("--svs", runOptions.svs, "Simulated satellites")
                        ->check(CLI::Range(1u, 15u))
                        ->needs(source)
                        ->capture_default_str();
    arguments.rtcm3 = AddRtcm3GeneratorOptions(*run, runOptions.rtcm3);
    for (CLI::Option* option : arguments.rtcm3)
        option->needs(source);
    run->add_option("--seconds", runOptions.loop.seconds, "How long the test runs (default: until Ctrl+C)")
        ->check(CLI::Range(1u, 31u * 86400u));
    AddLogOptions(*run, runOptions.logFile, runOptions.logLevel);
    run->add_flag("--ats", runOptions.ats, "Also decode ATS frames (always with --source fake-ats:PORT)");
    AddLinkBpsOption(*run, runOptions.loop.linkBps);
    AddMatchWindowOption(*run, runOptions.loop.matchWindowS);
    run->add_flag("--json", runOptions.json, "Print one JSON document at the end");
    AddServeOption(*run, runOptions.loop);
    AddRecordOption(*run, runOptions.loop.recordFolder);
    cli::AddRecordFormatOption(*run, runOptions.loop.recordRtklib);
    AddEventsOption(*run, runOptions.loop.eventsFile);
    AddVerdictOptions(*run, arguments.verdict);
    run->add_flag("--dry-run", arguments.dryRun,
                  "Check the arguments and exit, opening no port and no file: 0 when the test would start, 2 "
                  "otherwise");
    return run;
}

int Run(const sRunArguments& arguments)
{
    sRunOptions options = arguments.options;
    std::string error;
    if (!arguments.sourceText.empty() && !ParseSourceChoice(arguments.sourceText, options.source, error)) {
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
    const bool generatorOptionsGiven = arguments.schedule->count() + arguments.svs->count() > 0;
    if (generatorOptionsGiven && !options.source.fakeCmr) {
        std::cerr << "tolvar: --schedule and --svs set the fake CMR generator: --source fake-cmr:PORT\n";
        return kBadArguments;
    }
    if (AnyGiven(arguments.rtcm3) && !options.source.fakeRtcm3) {
        std::cerr << "tolvar: --msm, --rate, --gnss and --station set the fake RTCM v3 generator: --source "
                     "fake-rtcm3:PORT\n";
        return kBadArguments;
    }
    if (arguments.dryRun)
        return 0;
    return RunAndReport(options, arguments.verdict, RunLinkTest, RunJson, RunText);
}

}  // namespace cli
