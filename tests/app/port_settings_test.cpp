// The connection settings of the port settings dialog: first-start defaults,
// what Open stores and produces, the recent connections and their buttons,
// and the list selection rule.
#include <gtest/gtest.h>

#include <array>

#include <set>

#include "app/memory_settings_store.h"
#include "app/port_settings.h"
#include "ports/port_factory.h"
#include "ports/serial/serial_device_name.h"
#include "stored_recent_ports.h"

namespace {

// Remembers which sections were written.
class RecordingStore : public CMemorySettingsStore {
public:
    std::set<std::string> writtenSections;

protected:
    bool Store(Space space, std::string_view section, std::string_view key, std::string_view text) override
    {
        writtenSections.insert(std::string(section));
        return CMemorySettingsStore::Store(space, section, key, text);
    }
};

const std::vector<std::string> kDevices = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};

std::string SelectedText(const CChoiceList& list)
{
    return list.Selected() != nullptr ? list.Selected()->text : "<none>";
}

std::vector<std::string> Texts(const CChoiceList& list)
{
    std::vector<std::string> texts;
    for (const sChoice& entry : list.Entries())
        texts.push_back(entry.text);
    return texts;
}

using TolvarRT::testing::StoredRecents;
using TolvarRT::testing::StoreRecent;

TEST(PortSettingsTest, FirstStartShowsTheDefaultsAndStoresNothing)
{
    RecordingStore store;
    CPortSettings settings(store, "GPS Source", true, true, kDevices, 2);
    settings.offerFakeCmr = true;
    settings.offerFakeAts = true;
    settings.helpTextId = 59395;
    settings.Load();

    EXPECT_EQ(settings.WindowTitle(), "GPS Source Port Properties");
    EXPECT_TRUE(settings.ShowsHelpText());
    EXPECT_EQ(Texts(settings.ModeList()),
              (std::vector<std::string>{"CAN", "File", "NTRIP", "Serial Port", "TCP", "TCP Server", "UDP SP"}));
    EXPECT_TRUE(settings.ModeListEnabled());
    EXPECT_EQ(settings.Mode(), kSerialPortMode);
    EXPECT_EQ(SelectedText(settings.ModeList()), "Serial Port");
    EXPECT_TRUE(settings.ShowsSerialControls());
    EXPECT_FALSE(settings.ShowsNetworkAddress());
    EXPECT_FALSE(settings.ShowsCanControls());
    // COM1 is kept as a choice beside the devices present; it opens /dev/ttyS0.
    EXPECT_EQ(SelectedText(settings.serialPorts), "COM1");
    EXPECT_EQ(Texts(settings.serialPorts).size(), kDevices.size() + 1);
    EXPECT_EQ(SelectedText(settings.baudRates), "38400");
    EXPECT_EQ(SelectedText(settings.parities), "None");
    EXPECT_EQ(SelectedText(settings.canRates), "250k");
    EXPECT_EQ(Texts(settings.canInterfaces), (std::vector<std::string>{"CAN0", "CAN1"}));
    EXPECT_EQ(SelectedText(settings.canInterfaces), "CAN0");
    EXPECT_EQ(settings.networkAddress, "");
    EXPECT_TRUE(settings.fakeCmr);
    EXPECT_FALSE(settings.fakeAts) << "never ticked without the user";
    for (int slot = 0; slot < CPortSettings::kRecentButtons; ++slot)
        EXPECT_FALSE(settings.RecentButton(slot).visible) << slot;
    EXPECT_TRUE(store.writtenSections.empty());  // cancelling stores nothing
}

TEST(PortSettingsTest, ModesFollowWhatTheCallerAllows)
{
    CMemorySettingsStore store;
    store.WriteInt("Settings", "NMEAMode", kCanMode);
    CPortSettings nmea(store, "NMEA", true, false);
    nmea.Load();
    EXPECT_EQ(Texts(nmea.ModeList()),
              (std::vector<std::string>{"File", "NTRIP", "Serial Port", "TCP", "TCP Server", "UDP SP"}));
    EXPECT_EQ(nmea.Mode(), kSerialPortMode);  // a stored mode that is not offered
    EXPECT_FALSE(nmea.SelectMode(kCanMode));
    EXPECT_FALSE(nmea.SelectMode(kUdpRawMode));
    EXPECT_FALSE(nmea.ShowsHelpText());

    store.WriteInt("Settings", "ListenerMode", kTcpMode);
    CPortSettings serialOnly(store, "Listener", false, false);
    serialOnly.Load();
    EXPECT_EQ(Texts(serialOnly.ModeList()), (std::vector<std::string>{"Serial Port"}));
    EXPECT_FALSE(serialOnly.ModeListEnabled());
    EXPECT_EQ(serialOnly.Mode(), kSerialPortMode);

    CPortSettings listener(store, "Listener", true, false);
    listener.Load();
    EXPECT_EQ(listener.Mode(), kTcpMode);
    EXPECT_TRUE(listener.ShowsNetworkAddress());
    ASSERT_TRUE(listener.SelectMode(kUdpSpMode));
    EXPECT_EQ(SelectedText(listener.ModeList()), "UDP SP");
    EXPECT_TRUE(listener.ShowsNetworkAddress());
}

TEST(PortSettingsTest, TcpAddressIsStoredAndBecomesTheNewestConnection)
{
    CMemorySettingsStore store;
    {
        CPortSettings settings(store, "Listener", true, false, kDevices);
        settings.Load();
        ASSERT_TRUE(settings.SelectMode(kTcpMode));
        settings.networkAddress = "10.0.0.5:5017";
        settings.Open();

        EXPECT_TRUE(settings.IsOpened());
        EXPECT_EQ(settings.PortName(), "TCP:10.0.0.5:5017");
        const TolvarRT::PortRequest request = settings.MakePortRequest(3);
        EXPECT_EQ(request.name, "TCP:10.0.0.5:5017");
        EXPECT_EQ(request.identityTries, 3u);
        EXPECT_EQ(request.flowControl, 0);
    }
    EXPECT_EQ(store.ReadInt("Settings", "ListenerMode", -1), 1);
    EXPECT_EQ(store.ReadText("Settings", "ListenerNetAddress", ""), "10.0.0.5:5017");
    EXPECT_EQ(store.ReadText("Settings", "ListenerPort", "untouched"), "untouched");
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"TCP:10.0.0.5:5017", "", ""}));

    CPortSettings again(store, "Listener", true, false, kDevices);
    again.Load();
    EXPECT_EQ(again.Mode(), kTcpMode);
    EXPECT_EQ(again.networkAddress, "10.0.0.5:5017");
    EXPECT_EQ(again.RecentButton(0).caption, "TCP:10.0.0.5:5017");
    EXPECT_FALSE(again.RecentButton(1).visible);
}

TEST(PortSettingsTest, SerialOpenStoresTextsAndYieldsValues)
{
    CMemorySettingsStore store;
    CPortSettings settings(store, "GPS Source", true, false, kDevices);
    settings.offerFakeCmr = true;
    settings.Load();
    settings.SelectSerialPort("/dev/ttyUSB1");
    ASSERT_TRUE(settings.baudRates.SelectByPrefix("115200"));
    ASSERT_TRUE(settings.parities.SelectByPrefix("Even"));
    settings.fakeCmr = false;
    settings.fakeAts = true;  // not offered: no result, not stored
    settings.Open();

    EXPECT_EQ(settings.PortName(), "/dev/ttyUSB1");
    EXPECT_EQ(settings.DataRate(), 115200u);
    EXPECT_EQ(settings.Parity(), 2);
    EXPECT_FALSE(settings.fakeCmr);
    EXPECT_FALSE(settings.fakeAts);
    const TolvarRT::PortRequest request = settings.MakePortRequest(1);
    EXPECT_EQ(request.baudRate, 115200u);
    EXPECT_EQ(request.parity, 2);
    EXPECT_EQ(store.ReadText("Settings", "GPS SourcePort", ""), "/dev/ttyUSB1");
    EXPECT_EQ(store.ReadText("Settings", "GPS SourceDataRate", ""), "115200");
    EXPECT_EQ(store.ReadText("Settings", "GPS SourceParity", ""), "Even");
    EXPECT_EQ(store.ReadInt("Settings", "GPS SourceFakeGPS", -1), 0);
    EXPECT_EQ(store.ReadInt("Settings", "GPS SourceFakeATS", -1), -1);
    EXPECT_EQ(StoredRecents(store, "GPS Source")[0], (sRecentPort{"/dev/ttyUSB1", "115200", "Even"}));

    CPortSettings again(store, "GPS Source", true, false, kDevices);
    again.offerFakeCmr = true;
    again.Load();
    EXPECT_FALSE(again.fakeCmr);
    EXPECT_EQ(again.RecentButton(0).caption, "/dev/ttyUSB1, 115200 bps, Parity Even");
}

TEST(PortSettingsTest, FakeRtcm3IsTheOnlyGeneratorWhenChosenAndIsRemembered)
{
    CMemorySettingsStore store;
    const auto open = [&](bool cmr, bool ats, bool rtcm3) {
        CPortSettings settings(store, "GPS Source", true, false, kDevices);
        settings.offerFakeCmr = settings.offerFakeAts = settings.offerFakeRtcm3 = true;
        settings.Load();
        settings.SelectSerialPort("/dev/ttyUSB0");
        settings.fakeCmr = cmr;
        settings.fakeAts = ats;
        settings.fakeRtcm3 = rtcm3;
        settings.Open();
        return std::array<bool, 3>{settings.fakeCmr, settings.fakeAts, settings.fakeRtcm3};
    };
    EXPECT_EQ(open(true, true, true), (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(store.ReadInt("Settings", "GPS SourceFakeRTCM3", -1), 1);
    EXPECT_EQ(store.ReadInt("Settings", "GPS SourceFakeGPS", -1), 0);

    CPortSettings again(store, "GPS Source", true, false, kDevices);
    again.offerFakeCmr = again.offerFakeRtcm3 = true;
    again.Load();
    EXPECT_TRUE(again.fakeRtcm3);
    EXPECT_FALSE(again.fakeCmr);

    // The CMR choice as before; RTCM v3 stays off once unticked.
    EXPECT_EQ(open(true, false, false), (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(store.ReadInt("Settings", "GPS SourceFakeRTCM3", -1), 0);
    // Not offered: never chosen, never stored.
    CMemorySettingsStore listenerStore;
    CPortSettings listener(listenerStore, "Listener", true, false, kDevices);
    listener.Load();
    listener.fakeRtcm3 = true;
    listener.Open();
    EXPECT_FALSE(listener.fakeRtcm3);
    EXPECT_EQ(listenerStore.ReadInt("Settings", "ListenerFakeRTCM3", -1), -1);
}

TEST(PortSettingsTest, StoredComPortStillOpensWhenNotListed)
{
    CMemorySettingsStore store;
    store.WriteText("Settings", "ListenerPort", "com3");
    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    EXPECT_EQ(SelectedText(settings.serialPorts), "com3");
    settings.Open();
    EXPECT_EQ(settings.PortName(), "com3");
    EXPECT_EQ(TolvarRT::ResolveSerialDeviceName(settings.MakePortRequest(3).name), "/dev/ttyS2");

    // A listed device is picked as it is listed, not added again.
    store.WriteText("Settings", "ListenerPort", "/DEV/TTYUSB0");
    CPortSettings listed(store, "Listener", true, false, kDevices);
    listed.Load();
    EXPECT_EQ(SelectedText(listed.serialPorts), "/dev/ttyUSB0");
    EXPECT_EQ(listed.serialPorts.Entries().size(), kDevices.size());
}

TEST(PortSettingsTest, HandEditedRatesFallBackToTheDefaults)
{
    CMemorySettingsStore store;
    store.WriteText("Settings", "ListenerDataRate", "fast");
    store.WriteText("Settings", "ListenerParity", "Mark");
    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    EXPECT_EQ(settings.baudRates.Selected(), nullptr);
    EXPECT_EQ(settings.parities.Selected(), nullptr);
    settings.Open();
    EXPECT_EQ(settings.DataRate(), 38400u);
    EXPECT_EQ(settings.Parity(), 0);
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"COM1", "38400", "None"}));
}

TEST(PortSettingsTest, CanChoiceIsStoredWithItsRateText)
{
    CMemorySettingsStore store;
    CPortSettings settings(store, "Listener", true, true, kDevices, 2);
    settings.Load();
    ASSERT_TRUE(settings.SelectMode(kCanMode));
    EXPECT_TRUE(settings.ShowsCanControls());
    EXPECT_FALSE(settings.ShowsSerialControls());
    ASSERT_TRUE(settings.canInterfaces.SelectByPrefix("CAN1"));
    ASSERT_TRUE(settings.canRates.SelectByPrefix("1000k"));
    settings.Open();
    EXPECT_EQ(settings.PortName(), "CAN1");
    EXPECT_EQ(settings.DataRate(), 1000000u);
    EXPECT_EQ(store.ReadText("Settings", "ListenerCANPort", ""), "CAN1");
    EXPECT_EQ(store.ReadText("Settings", "ListenerCANDataRate", ""), "1000k");
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"CAN1", "1000k", ""}));

    // Without any interface the CAN port stays "CAN0".
    CPortSettings none(store, "GPS Source", true, true, kDevices, 0);
    none.Load();
    ASSERT_TRUE(none.SelectMode(kCanMode));
    none.Open();
    EXPECT_EQ(none.PortName(), "CAN0");
    EXPECT_EQ(none.DataRate(), 250000u);
}

TEST(PortSettingsTest, ConnectionInSlotThreeMovesToTheFront)
{
    RecordingStore store;
    const std::vector<sRecentPort> before = {
        {"COM1", "38400", "None"}, {"COM2", "9600", "Odd"}, {"TCP:host:1", "", ""},
        {"COM4", "4800", "Even"},  {"UDP:host:2", "", ""},  {"COM6", "460800", "None"},
    };
    for (int slot = 0; slot < 6; ++slot)
        StoreRecent(store, "Listener", slot, before[slot]);
    store.writtenSections.clear();

    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    settings.SelectSerialPort("COM4");
    settings.baudRates.SelectByPrefix("4800");
    settings.parities.SelectByPrefix("Even");
    settings.Open();

    EXPECT_EQ(StoredRecents(store, "Listener"),
              (std::vector<sRecentPort>{before[3], before[0], before[1], before[2], before[4], before[5]}));
    EXPECT_EQ(store.writtenSections, (std::set<std::string>{"Settings", "Settings\\Recent0", "Settings\\Recent1",
                                                            "Settings\\Recent2", "Settings\\Recent3"}));
}

TEST(PortSettingsTest, SevenConnectionsLeaveTheLastSixNewestFirst)
{
    CMemorySettingsStore store;
    for (int n = 1; n <= 7; ++n) {
        CPortSettings settings(store, "Listener", true, false, kDevices);
        settings.Load();
        settings.SelectSerialPort("COM" + std::to_string(n));
        settings.Open();
    }
    std::vector<sRecentPort> expected;
    for (int n = 7; n >= 2; --n)
        expected.push_back({"COM" + std::to_string(n), "38400", "None"});
    EXPECT_EQ(StoredRecents(store, "Listener"), expected);
}

TEST(PortSettingsTest, RecentButtonOpensItsConnectionAtOnce)
{
    CMemorySettingsStore store;
    StoreRecent(store, "Listener", 0, {"COM1", "38400", "None"});
    StoreRecent(store, "Listener", 1, {"UDP:10.0.0.9:6000", "", ""});
    StoreRecent(store, "Listener", 2, {"/dev/ttyUSB7", "230400", "Odd"});

    CPortSettings udp(store, "Listener", true, false, kDevices);
    udp.Load();
    ASSERT_TRUE(udp.OpenRecent(1));
    EXPECT_EQ(udp.Mode(), kUdpSpMode);
    EXPECT_EQ(udp.networkAddress, "10.0.0.9:6000");
    EXPECT_EQ(udp.PortName(), "UDP:10.0.0.9:6000");
    EXPECT_EQ(store.ReadInt("Settings", "ListenerMode", -1), kUdpSpMode);
    EXPECT_EQ(store.ReadText("Settings", "ListenerNetAddress", ""), "10.0.0.9:6000");
    // To the front; the entry before it moves down, the one after it stays.
    const std::vector<sRecentPort> recents = StoredRecents(store, "Listener");
    EXPECT_EQ(std::vector<sRecentPort>(recents.begin(), recents.begin() + 3),
              (std::vector<sRecentPort>{
                  {"UDP:10.0.0.9:6000", "", ""}, {"COM1", "38400", "None"}, {"/dev/ttyUSB7", "230400", "Odd"}}));

    // A device that is not plugged in now is still the one opened.
    CPortSettings serial(store, "Listener", true, false, kDevices);
    serial.Load();
    ASSERT_TRUE(serial.OpenRecent(2));
    EXPECT_EQ(serial.Mode(), kSerialPortMode);
    EXPECT_EQ(serial.PortName(), "/dev/ttyUSB7");
    EXPECT_EQ(serial.DataRate(), 230400u);
    EXPECT_EQ(serial.Parity(), 1);
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"/dev/ttyUSB7", "230400", "Odd"}));

    CPortSettings serialOnly(store, "Listener", false, false, kDevices);
    serialOnly.Load();
    EXPECT_FALSE(serialOnly.OpenRecent(1));  // now the UDP entry, hidden here
    EXPECT_FALSE(serialOnly.OpenRecent(5));  // empty
    EXPECT_FALSE(serialOnly.IsOpened());
}

struct CaptionCase {
    sRecentPort entry;
    bool allowNetwork;
    bool allowCan;
    std::optional<std::string> caption;
};

TEST(RecentCaptionTest, EachKindHasItsCaptionAndVisibility)
{
    const std::vector<CaptionCase> cases = {
        {{"COM1", "38400", "None"}, false, false, "COM1, 38400 bps, Parity None"},
        {{"/dev/ttyUSB0", "115200", "Even"}, true, true, "/dev/ttyUSB0, 115200 bps, Parity Even"},
        {{"TCP:10.0.0.5:5017", "", ""}, true, false, "TCP:10.0.0.5:5017"},
        {{"TCP:10.0.0.5:5017", "", ""}, false, true, std::nullopt},
        {{"UDP:10.0.0.5:5018", "", ""}, true, false, "UDP:10.0.0.5:5018"},
        {{"udp:base", "", ""}, false, false, std::nullopt},
        {{"CAN0", "250k", ""}, false, true, "CAN0, 250k"},
        {{"CAN1", "500k", ""}, true, false, std::nullopt},  // NMEA hides CAN entries
        {{"", "38400", "None"}, true, true, std::nullopt},
        {{"NTRIP:me@caster:2101/M", "", ""}, true, false, "NTRIP:me@caster:2101/M"},
        {{"NTRIP:me@caster:2101/M", "", ""}, false, true, std::nullopt},
        {{"TCPSVR::5019", "", ""}, true, false, "TCPSVR::5019"},
        {{"FILE:/tmp/a.bin", "", ""}, true, false, "FILE:/tmp/a.bin"},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.entry.port);
        EXPECT_EQ(RecentCaption(c.entry, c.allowNetwork, c.allowCan), c.caption);
    }
}

TEST(ChoiceListTest, SelectsTheFirstEntryBeginningWithTheTextIgnoringCase)
{
    CChoiceList ports;
    for (int n = 1; n <= 12; ++n)
        ports.Add("COM" + std::to_string(n), static_cast<std::uint32_t>(n));
    EXPECT_EQ(ports.Selected(), nullptr);  // none right after filling

    const std::vector<std::pair<std::string, std::string>> picks = {
        {"COM1", "COM1"}, {"com10", "COM10"}, {"Com", "COM1"}, {"COM12", "COM12"}, {"COM2", "COM2"},
    };
    for (const auto& [text, picked] : picks) {
        ASSERT_TRUE(ports.SelectByPrefix(text)) << text;
        EXPECT_EQ(ports.Selected()->text, picked) << text;
    }
    EXPECT_FALSE(ports.SelectByPrefix("COM13"));
    EXPECT_FALSE(ports.SelectByPrefix("TCP"));
    EXPECT_EQ(ports.Selected()->text, "COM2");  // kept

    CChoiceList rates;
    for (const char* rate : {"2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        rates.Add(rate, 0);
    ASSERT_TRUE(rates.SelectByPrefix("1152"));
    EXPECT_EQ(rates.Selected()->text, "115200");
    ASSERT_TRUE(rates.SelectByPrefix("9"));
    EXPECT_EQ(rates.Selected()->text, "9600");

    rates.Insert(0, "300", 300);
    EXPECT_EQ(rates.Selected()->text, "9600");  // the selection follows its entry
}

// Writes and remembers every text, to look for a password in them.
class TextRecordingStore : public CMemorySettingsStore {
public:
    std::string everything;

protected:
    bool Store(Space space, std::string_view section, std::string_view key, std::string_view text) override
    {
        everything += std::string(section) + "|" + std::string(key) + "=" + std::string(text) + "\n";
        return CMemorySettingsStore::Store(space, section, key, text);
    }
};

TEST(PortSettingsNtripTest, OpenProducesTheCasterNameButStoresNoPassword)
{
    TextRecordingStore store;
    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    ASSERT_TRUE(settings.SelectMode(kNtripMode));
    EXPECT_TRUE(settings.ShowsNtripControls());
    EXPECT_FALSE(settings.ShowsNetworkAddress());
    settings.ntripHost = "caster.example";
    settings.ntripPort = "2102";
    settings.ntripMountpoint = "VRS";
    settings.ntripUser = "alice";
    settings.ntripPassword = "Pa55word";
    settings.Open();

    EXPECT_EQ(settings.PortName(), "NTRIP:alice:Pa55word@caster.example:2102/VRS");
    EXPECT_EQ(settings.MakePortRequest(3).name, settings.PortName());
    EXPECT_EQ(store.ReadInt("Settings", "ListenerMode", -1), kNtripMode);
    EXPECT_EQ(store.ReadText("Settings", "ListenerNtripHost", ""), "caster.example");
    EXPECT_EQ(store.ReadText("Settings", "ListenerNtripMountpoint", ""), "VRS");
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"NTRIP:alice@caster.example:2102/VRS", "", ""}));
    EXPECT_EQ(store.everything.find("Pa55word"), std::string::npos) << store.everything;

    // Later in the same run the password is still known, to the controls and
    // to the recent button, which opens at once.
    CPortSettings again(store, "Listener", true, false, kDevices);
    again.Load();
    EXPECT_EQ(again.ntripPassword, "Pa55word");
    EXPECT_EQ(again.RecentButton(0).caption, "NTRIP:alice@caster.example:2102/VRS");
    ASSERT_TRUE(again.OpenRecent(0));
    EXPECT_EQ(again.PortName(), "NTRIP:alice:Pa55word@caster.example:2102/VRS");
    EXPECT_EQ(store.everything.find("Pa55word"), std::string::npos);
}

TEST(PortSettingsNtripTest, ARecentCasterWithoutAKnownPasswordWaitsForIt)
{
    CMemorySettingsStore store;
    StoreRecent(store, "Listener", 0, {"NTRIP:bob@earlier-run.example:2101/M1", "", ""});
    StoreRecent(store, "Listener", 1, {"NTRIP:open.example:2101/FREE", "", ""});
    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    EXPECT_FALSE(settings.OpenRecent(0));
    EXPECT_FALSE(settings.IsOpened());
    EXPECT_EQ(settings.Mode(), kNtripMode);
    EXPECT_EQ(settings.ntripHost, "earlier-run.example");
    EXPECT_EQ(settings.ntripPort, "2101");
    EXPECT_EQ(settings.ntripMountpoint, "M1");
    EXPECT_EQ(settings.ntripUser, "bob");
    EXPECT_EQ(settings.ntripPassword, "");
    settings.ntripPassword = "typed";
    settings.Open();
    EXPECT_EQ(settings.PortName(), "NTRIP:bob:typed@earlier-run.example:2101/M1");

    // A caster without a user needs no password.
    CPortSettings free(store, "Listener", true, false, kDevices);
    free.Load();
    ASSERT_TRUE(free.OpenRecent(1));
    EXPECT_EQ(free.PortName(), "NTRIP:open.example:2101/FREE");
}

TEST(PortSettingsNtripTest, ServerAndFileModesProduceTheirPortsAndComeBackFromTheRecentList)
{
    CMemorySettingsStore store;
    CPortSettings settings(store, "GPS Source", true, false, kDevices);
    settings.Load();
    ASSERT_TRUE(settings.SelectMode(kTcpServerMode));
    settings.serverPort = "5019";
    settings.Open();
    EXPECT_EQ(settings.PortName(), "TCPSVR::5019");
    ASSERT_TRUE(settings.SelectMode(kFileMode));
    settings.filePath = "/tmp/base.bin";
    settings.Open();
    EXPECT_EQ(settings.PortName(), "FILE:/tmp/base.bin");

    CPortSettings again(store, "GPS Source", true, false, kDevices);
    again.Load();
    EXPECT_EQ(again.Mode(), kFileMode);
    EXPECT_EQ(again.filePath, "/tmp/base.bin");
    ASSERT_TRUE(again.OpenRecent(1));
    EXPECT_EQ(again.Mode(), kTcpServerMode);
    EXPECT_EQ(again.serverPort, "5019");
    EXPECT_EQ(again.PortName(), "TCPSVR::5019");
}

TEST(PortSettingsNtripTest, PortNamesAndStreamPathsSelectTheirMode)
{
    CMemorySettingsStore store;
    CPortSettings settings(store, "Listener", true, false, kDevices);
    settings.Load();
    ASSERT_TRUE(settings.SelectPortName("tcpcli://10.0.0.5:5017"));
    EXPECT_EQ(settings.Mode(), kTcpMode);
    EXPECT_EQ(settings.networkAddress, "10.0.0.5:5017");
    ASSERT_TRUE(settings.SelectPortName("UDP:10.0.0.5:5018"));
    EXPECT_EQ(settings.Mode(), kUdpSpMode);
    // Plain UDP is typed where a serial device is; a stream tool is not probed.
    ASSERT_TRUE(settings.SelectPortName("udpsvr://:5018"));
    EXPECT_EQ(settings.Mode(), kSerialPortMode);
    EXPECT_FALSE(settings.OffersProbe());
    settings.Open();
    EXPECT_EQ(settings.PortName(), "UDPSVR::5018");
    ASSERT_TRUE(settings.SelectPortName("ntrip://u:p@caster/MOUNT"));
    EXPECT_EQ(settings.Mode(), kNtripMode);
    EXPECT_EQ(settings.ntripHost, "caster");
    EXPECT_EQ(settings.ntripPort, "2101");
    EXPECT_EQ(settings.ntripPassword, "p");
    ASSERT_TRUE(settings.SelectPortName("tcpsvr://:7000"));
    EXPECT_EQ(settings.serverPort, "7000");
    // An address given with the port stays in the port's name.
    for (const char* name : {"TCPSVR:127.0.0.1:6200", "tcpsvr://127.0.0.1:6200"}) {
        ASSERT_TRUE(settings.SelectPortName(name)) << name;
        settings.Open();
        EXPECT_EQ(settings.PortName(), "TCPSVR:127.0.0.1:6200") << name;
    }
    ASSERT_TRUE(settings.SelectPortName("TCPSVR:6200"));
    settings.Open();
    EXPECT_EQ(settings.PortName(), "TCPSVR::6200");
    ASSERT_TRUE(settings.SelectPortName("file:///tmp/x.bin"));
    EXPECT_EQ(settings.filePath, "/tmp/x.bin");
    // A serial path keeps its spelling: the byte pipe reads its settings.
    ASSERT_TRUE(settings.SelectPortName("serial://ttyUSB0:115200"));
    EXPECT_EQ(settings.Mode(), kSerialPortMode);
    settings.Open();
    EXPECT_EQ(settings.PortName(), "serial://ttyUSB0:115200");

    // Typed into the address field, a stream path opens in its own mode.
    ASSERT_TRUE(settings.SelectMode(kTcpMode));
    settings.networkAddress = "ntrip://u:typed@caster:2102/M";
    settings.Open();
    EXPECT_EQ(settings.Mode(), kNtripMode);
    EXPECT_EQ(settings.PortName(), "NTRIP:u:typed@caster:2102/M");
    EXPECT_EQ(StoredRecents(store, "Listener")[0], (sRecentPort{"NTRIP:u@caster:2102/M", "", ""}));
    ASSERT_TRUE(settings.SelectMode(kUdpSpMode));
    settings.networkAddress = "tcpcli://10.0.0.9:5017";
    settings.Open();
    EXPECT_EQ(settings.PortName(), "TCP:10.0.0.9:5017");

    CPortSettings serialOnly(store, "NMEA", false, false, kDevices);
    serialOnly.Load();
    EXPECT_FALSE(serialOnly.SelectPortName("NTRIP:caster/M"));
    EXPECT_EQ(serialOnly.Mode(), kSerialPortMode);
}

}  // namespace

namespace {

// Only a port with a device behind it is probed: never a caster's stream or
// a replayed file, whichever way the port is written, and the box the user
// unticks stays unticked for the next connection of the kinds that offer it.
TEST(PortSettingsTest, TheProbeIsOfferedForPortsWithADeviceAndRememberedWhereOffered)
{
    for (const char* name : {"/dev/ttyUSB0", "COM3", "TCP:10.0.0.1:5017", "tcpcli://10.0.0.1:5017", "UDP:10.0.0.1:5017",
                             "TCPSVR::5000", "tcpsvr://:5000", "serial://ttyUSB0:115200"})
        EXPECT_TRUE(TolvarRT::IsProbeablePort(name)) << name;
    for (const char* name : {"NTRIP:me:pw@caster:2101/VRS", "ntrip://caster/VRS", "ntrip:caster/VRS", "FILE:a.raw",
                             "file://a.raw", "FILE:a.raw::x0"})
        EXPECT_FALSE(TolvarRT::IsProbeablePort(name)) << name;

    CMemorySettingsStore store;
    CPortSettings first(store, "Listener", true, true, kDevices, 1);
    first.Load();
    EXPECT_TRUE(first.probe) << "ticked at first start";
    for (const int mode : {kSerialPortMode, kTcpMode, kUdpSpMode, kTcpServerMode, kCanMode}) {
        ASSERT_TRUE(first.SelectMode(mode));
        EXPECT_TRUE(first.OffersProbe()) << mode;
    }
    for (const int mode : {kNtripMode, kFileMode}) {
        ASSERT_TRUE(first.SelectMode(mode));
        EXPECT_FALSE(first.OffersProbe()) << mode;
        EXPECT_FALSE(first.Probes()) << "ticked, but not offered";
    }

    ASSERT_TRUE(first.SelectPortName("TCP:10.0.0.1:5017"));
    first.probe = false;
    first.Open();
    EXPECT_EQ(first.MakePortRequest(3).identityTries, 0u);

    CPortSettings caster(store, "Listener", true, true, kDevices, 1);
    caster.Load();
    EXPECT_FALSE(caster.probe) << "remembered with the connection's settings";
    caster.probe = true;
    ASSERT_TRUE(caster.SelectPortName("ntrip://caster.example/VRS"));
    caster.Open();
    EXPECT_EQ(caster.MakePortRequest(3).identityTries, 0u) << "a caster is never probed";

    CPortSettings serial(store, "Listener", true, true, kDevices, 1);
    serial.Load();
    EXPECT_FALSE(serial.probe) << "a caster's connection leaves the stored box as it was";
    serial.probe = true;
    ASSERT_TRUE(serial.SelectPortName("/dev/ttyUSB1"));
    serial.Open();
    EXPECT_EQ(serial.MakePortRequest(3).identityTries, 3u);
}

}  // namespace
