// The parts of the floor, profile and sweep that need no port: what sysfs says of a USB
// adapter (on a tree the test builds), the mode options, the PNG encoder, the sweep's CSV.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "eval/link_frame.h"
#include "eval/link_test_options.h"
#include "eval/linktest_modes.h"
#include "eval/png_image.h"
#include "eval/port_identity.h"
#include "eval/sweep_result.h"
#include "eval/usb_serial_sysfs.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// sysfs as Linux lays it out for an FTDI adapter: the tty's device link points into the USB
// interface, whose parent holds the USB device's ids.
TEST(PortIdentity, AnFtdiAdaptersIdsAndLatencyTimerAreReadFromSysfs) {
#ifdef _WIN32
    GTEST_SKIP() << "sysfs is Linux's";
#endif
    const fs::path root =
        fs::temp_directory_path() / ("kl550r-sysfs-" + std::to_string(std::random_device{}()));
    const fs::path usb = root / "devices" / "pci0" / "usb1" / "1-2";
    const fs::path interface = usb / "1-2:1.0" / "ttyUSB0";
    writeFile(usb / "idVendor", "0403");
    writeFile(usb / "idProduct", "6001");
    writeFile(usb / "serial", "A10KZ3Q");
    writeFile(usb / "manufacturer", "FTDI");
    writeFile(usb / "product", "FT232R USB UART");
    for (const int timer : {16, 1}) {
        writeFile(interface / "latency_timer", std::to_string(timer));
        fs::create_directories(root / "class" / "tty" / "ttyUSB0");
        std::error_code ignored;
        fs::remove(root / "class" / "tty" / "ttyUSB0" / "device", ignored);
        fs::create_directory_symlink(interface, root / "class" / "tty" / "ttyUSB0" / "device");

        const eval::PortIdentity identity = eval::identifyPort("/dev/ttyUSB0", root);
        EXPECT_EQ(identity.usbVendor, "0403");
        EXPECT_EQ(identity.usbProduct, "6001");
        EXPECT_EQ(identity.usbSerial, "A10KZ3Q");
        EXPECT_EQ(identity.key(), "usb-0403-6001-A10KZ3Q");
        ASSERT_TRUE(identity.latencyTimerMs);
        EXPECT_EQ(*identity.latencyTimerMs, timer);
        const std::string advice = eval::latencyAdvice(identity);
        EXPECT_EQ(advice.empty(), timer <= 1) << advice;
        if (timer > 1) {
            EXPECT_NE(advice.find("echo 1 > " + (interface / "latency_timer").string()),
                      std::string::npos);
        }
    }
    // A link to the tty (as /dev/serial/by-id has them) is followed to it: the same adapter,
    // the same key, and the archive's descriptor strings from the same reader.
    writeFile(root / "dev" / "ttyUSB0", "");
    fs::create_symlink(root / "dev" / "ttyUSB0", root / "usb-FTDI_FT232R_A10KZ3Q-if00-port0");
    const std::string link = (root / "usb-FTDI_FT232R_A10KZ3Q-if00-port0").string();
    EXPECT_EQ(eval::identifyPort(link, root).key(), "usb-0403-6001-A10KZ3Q");
    const eval::UsbSerialSysfs sysfs = eval::readUsbSerialSysfs(link, root);
    EXPECT_EQ(sysfs.ttyNode, (fs::canonical(root) / "dev" / "ttyUSB0").string());
    EXPECT_EQ(sysfs.manufacturer, "FTDI");
    EXPECT_EQ(sysfs.product, "FT232R USB UART");
    EXPECT_EQ(sysfs.vendorId, "0403");
    // A network port or an unknown tty: just its name.
    const auto network = eval::identifyPort("rfc2217://127.0.0.1:4001", root);
    EXPECT_TRUE(network.usbVendor.empty());
    EXPECT_EQ(network.key(), "rfc2217___127.0.0.1_4001");
    EXPECT_FALSE(eval::identifyPort("/dev/ttyAMA9", root).latencyTimerMs);
    fs::remove_all(root);
}

TEST(ModeOptions, SweepsAndTheirMistakes) {
    std::vector<std::string_view> rest;
    const std::vector<std::string_view> good{"--port", "x",     "--sweep",     "pause=0:100:25",
                                             "--csv",  "a.csv", "--png=b.png", "--echo"};
    const auto modes = eval::takeModeOptions(good, rest);
    EXPECT_EQ(modes.mode, eval::LinkTestMode::Sweep);
    EXPECT_EQ(modes.sweep->values(), (std::vector<std::uint32_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(modes.csvFile, "a.csv");
    EXPECT_EQ(modes.pngFile, "b.png");
    EXPECT_EQ(rest, (std::vector<std::string_view>{"--port", "x", "--echo"}));
    for (const char* bad : {"pause", "pause=0:10", "colour=0:1:1", "pause=10:0:1", "pause=0:10:0",
                            "length=1:100:1", "pause=0:100000:1", "pause=a:1:1"}) {
        const std::vector<std::string_view> arguments{"--sweep", bad};
        std::vector<std::string_view> ignored;
        EXPECT_THROW(eval::takeModeOptions(arguments, ignored), eval::LinkTestOptionError) << bad;
    }
    const std::vector<std::string_view> both{"--calibrate", "--profile"};
    EXPECT_THROW(eval::takeModeOptions(both, rest), eval::LinkTestOptionError);
}

// The PNG's structure as a reader checks it: signature, IHDR, one IDAT of stored deflate
// blocks whose Adler-32 and every chunk's CRC-32 are right.
TEST(PngImage, EncodesAReadablePng) {
    eval::PngImage image(300, 250);  // rows of 901 bytes: more than one 64 KiB stored block
    image.line(0, 0, 299, 249, {255, 0, 0});
    EXPECT_EQ(image.at(299, 249).r, 255);
    EXPECT_EQ(image.at(0, 249).r, 255);  // white background
    EXPECT_EQ(image.at(0, 249).g, 255);
    const auto png = image.encode();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    std::size_t at = 8;
    std::vector<std::string> types;
    std::vector<std::uint8_t> idat;
    auto be32 = [&](std::size_t p) {
        return std::uint32_t(png[p]) << 24 | std::uint32_t(png[p + 1]) << 16 |
               std::uint32_t(png[p + 2]) << 8 | png[p + 3];
    };
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(at);
        types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
        const std::span<const std::uint8_t> typed(png.data() + at + 4, length + 4);
        EXPECT_EQ(be32(at + 8 + length), eval::crc32(typed)) << types.back();
        if (types.back() == "IDAT")
            idat.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Inflate the stored blocks by hand and check the Adler-32 and the size.
    std::vector<std::uint8_t> raw;
    std::size_t p = 2;
    for (bool last = false; !last;) {
        last = idat[p] & 1;
        const std::size_t length = idat[p + 1] | idat[p + 2] << 8;
        EXPECT_EQ(length ^ 0xFFFF, std::size_t(idat[p + 3] | idat[p + 4] << 8));
        raw.insert(raw.end(), idat.begin() + p + 5, idat.begin() + p + 5 + length);
        p += 5 + length;
    }
    EXPECT_EQ(raw.size(), 250u * (1 + 3 * 300));
    std::uint32_t a = 1, b = 0;
    for (const auto byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ((std::uint32_t(idat[p]) << 24 | idat[p + 1] << 16 | idat[p + 2] << 8 | idat[p + 3]),
              (b << 16) | a);
}

TEST(SweepResult, CsvRowsAndTheLinesCeiling) {
    // 9600 8N1: 960 characters a second; 64-byte payloads in 78-byte frames.
    EXPECT_NEAR(eval::lineCeiling(64, std::chrono::nanoseconds(1'041'667)), 960.0 * 64 / 78, 0.01);
    eval::SweepRange range{"pause", 0, 10, 10};
    eval::SweepPoint point;
    point.value = 10;
    point.report.outcome = eval::LinkOutcome::Completed;
    point.report.sent = 4;
    point.report.counts.good = 3;
    point.report.perPercent = 25.0;
    point.report.keyUpMs = eval::Summary{4, 21, 20, 21, 22, 22};
    point.ceilingBytesPerSecond = 500;
    eval::Summary floor{10, 5, 4, 5, 6, 7};
    const std::string csv = eval::sweepCsv(range, {point}, floor);
    EXPECT_NE(csv.find("\n10,completed,4,3,25.000,,500.000,,21.000,22.000,16.000,1.000,5.000\n"),
              std::string::npos)
        << csv;
}

}  // namespace
