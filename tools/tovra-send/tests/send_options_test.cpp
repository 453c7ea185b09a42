/*
 * Checks ParseSendOptions on argument lists, without running the program: what accepted lines turn
 * into, and the exact message each refused line leaves in its error string. The parsed options
 * also feed PacketLoss, which answers for a packet number whether that packet is left out, so
 * --drop is checked by its effect as well. The last test skips the parser and sets the loss and
 * seed fields by hand, to pin down the drop rule itself.
 */
#include "tools/tovra-send/packet_loss.h"
#include "tools/tovra-send/send_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace tovra::send;

namespace {

TEST(SendOptions, CommandLinesThatAreTaken) {
  std::string error;
  auto o = ParseSendOptions({"a.txt"}, &error);
  ASSERT_TRUE(o) << error;
  // Port and address are kept in network byte order, as a sockaddr_in holds them, so they are
  // turned to host order before the comparison.
  EXPECT_EQ(ntohs(o->to.sin_port), 8000);
  EXPECT_EQ(ntohl(o->to.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(o->repeat, 1u);
  EXPECT_EQ(o->rate, 4000000u);

  // A step is an id alone, an id with text after "=", or an id with hex digits of either case
  // after ":". The bare 2 becomes an entry with empty data; it is accepted because other steps in
  // the list carry some.
  o = ParseSendOptions({"--to", "239.1.2.3:9000", "--loss", "0.2", "--seed", "17", "--repeat", "3", "--steps",
                        "100=hello,2,9100=x", "--file-steps", "1=fec,1000:00ff0A03", "--rate", "0", "a", "b"},
                       &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(ntohs(o->to.sin_port), 9000);
  EXPECT_EQ(o->loss, 0.2);
  EXPECT_EQ(o->seed, 17u);
  EXPECT_EQ(o->repeat, 3u);
  ASSERT_EQ(o->steps.size(), 3u);
  EXPECT_EQ(o->steps[0].id, 100);
  EXPECT_EQ(o->steps[0].data, "hello");
  EXPECT_EQ(o->steps[1].data, "");
  EXPECT_EQ(o->file_steps[0].data, "fec");
  // The length of 4 has to be given: the value begins with a zero byte, where a string made from a
  // plain C string would end.
  EXPECT_EQ(o->file_steps[1].data, std::string("\x00\xff\x0a\x03", 4));
  EXPECT_EQ(o->rate, 0u);
  EXPECT_EQ(o->files, (std::vector<std::string>{"a", "b"}));

  // The README's acknowledgement asked for only when incomplete: step 2 with
  // the tagged list {4001: flags 2}.
  o = ParseSendOptions({"--steps", "2:01000000a10f040002000000", "f"}, &error);
  ASSERT_TRUE(o) << error;
  ASSERT_EQ(o->steps.size(), 1u);
  EXPECT_EQ(o->steps[0].id, 2);
  // In little-endian order: a 32-bit 1, the 16-bit id 4001 (a1 0f is 0x0fa1), the 16-bit length 4,
  // and the 32-bit flags 2.
  EXPECT_EQ(o->steps[0].data, std::string("\x01\0\0\0\xa1\x0f\x04\0\x02\0\0\0", 12));

  // "--opt=value", and "--" before a file whose name begins with "-".
  o = ParseSendOptions({"--to=239.1.2.3:9001", "--", "-odd", "--repeat"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(ntohs(o->to.sin_port), 9001);
  EXPECT_EQ(o->repeat, 1u);
  // After "--" even "--repeat" is a file name, which is why repeat is still 1 and no value is
  // asked for.
  EXPECT_EQ(o->files, (std::vector<std::string>{"-odd", "--repeat"}));
  // Asking for help wins over the other checks: the first line names no file and the third has an
  // address that would be refused.
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"}, {"f", "-h"}, {"--to", "x", "-h"}}) {
    o = ParseSendOptions(help, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->help);
  }
  // 256 is the greatest depth taken; the refused lines below try 257 and 0.
  o = ParseSendOptions({"--fec", "1004", "--interleave", "256", "f"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->interleave, 256u);

  o = ParseSendOptions({"--drop", "3,7-9,12", "f"}, &error);
  ASSERT_TRUE(o) << error;
  const PacketLoss drops(*o);
  std::vector<std::uint64_t> dropped;
  // The loop goes on past 12, so a packet dropped after the last listed number would show up too.
  for (std::uint64_t n = 0; n < 15; ++n) {
    if (drops.Drops(n)) dropped.push_back(n);
  }
  EXPECT_EQ(dropped, (std::vector<std::uint64_t>{3, 7, 8, 9, 12}));
}

TEST(SendOptions, CommandLinesThatAreRefused) {
  // Apart from the first two, the lines name a file, so that the fault under test is reported and
  // not the missing file. Messages are compared whole, which also pins the option name and the
  // value they quote.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no file to send"},
      {{"--to"}, "--to needs a value"},
      {{"--to", "239.1.2.3", "f"}, "bad value for --to: 239.1.2.3"},
      {{"--to", "host:80", "f"}, "bad value for --to: host:80"},
      {{"--to", "1.2.3.4:0", "f"}, "bad value for --to: 1.2.3.4:0"},
      {{"--loss", "1.5", "f"}, "bad value for --loss: 1.5"},
      {{"--loss", "nan", "f"}, "bad value for --loss: nan"},
      {{"--seed", "3", "f"}, "--seed goes with --loss"},
      {{"--drop", "5-2", "f"}, "bad value for --drop: 5-2"},
      {{"--drop", "1,", "f"}, "bad value for --drop: 1,"},
      {{"--drop", "1", "--loss", "0.1", "f"}, "--drop goes without --loss and --seed"},
      {{"--repeat", "0", "f"}, "bad value for --repeat: 0"},
      {{"--steps", "0=x", "f"}, "bad value for --steps: 0=x"},
      {{"--steps", "70000=x", "f"}, "bad value for --steps: 70000=x"},
      {{"--steps", "100,2", "f"}, "bad value for --steps: 100,2"},  // no step carries data
      {{"--steps", "1000:0", "f"}, "bad value for --steps: 1000:0"},      // half a byte
      {{"--steps", "1000:0g", "f"}, "bad value for --steps: 1000:0g"},
      {{"--steps", "1000:+1", "f"}, "bad value for --steps: 1000:+1"},
      {{"--fec", "1000", "f"}, "bad value for --fec: 1000"},     // no parity
      {{"--fec", "20100", "f"}, "bad value for --fec: 20100"},   // compressed, with no code left
      {{"--fec", "40000", "f"}, "bad value for --fec: 40000"},
      {{"--fec", "1004", "--interleave", "0", "f"}, "bad value for --interleave: 0"},
      {{"--fec", "1004", "--interleave", "257", "f"}, "bad value for --interleave: 257"},
      {{"--interleave", "4", "f"}, "--interleave goes with --fec"},
      {{"--colour", "red", "f"}, "unknown option --colour"},
      {{"-x", "f"}, "unknown option -x"},
      {{"f", "--repeat"}, "--repeat needs a value"},
      {{"--repeat=", "f"}, "bad value for --repeat: "},
      {{"--type", "3", "f"}, "bad value for --type: 3"},
      {{"--type", "69", "a", "b"}, "a high-speed transmission carries one file"},
      {{"--type", "69", "--steps", "100=x", "f"}, "a high-speed transmission carries no step lists"},
      {{"--type", "69", "--fec", "21004", "f"}, "a high-speed transmission takes no compressed --fec code"},
      {{"--ack", "always", "f"}, "--ack goes with --type 69"},
      {{"--type", "69", "--ack", "sometimes", "f"}, "bad value for --ack: sometimes"},
      {{"--type", "69", "--ack", "", "f"}, "bad value for --ack: "},
      {{"--type", "69", "--repeat", "256", "f"}, "a high-speed transmission has at most 255 passes"},
      {{"--stations", "1-5", "f"}, "--stations and --addressed go with --type 69"},
      {{"--type", "69", "--addressed", "3", "f"}, "--addressed goes with --stations"},
      {{"--type", "69", "--stations", "1-5,7", "f"}, "bad value for --stations: 1-5,7"},
  };
  for (const auto& c : cases) {
    // A new string for each line, so that a message left by the one before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(ParseSendOptions(c.args, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(SendOptions, TheSameSeedDropsTheSamePackets) {
  const auto drops = [](double loss, std::uint64_t seed) {
    SendOptions o;
    o.loss = loss;
    o.seed = seed;
    const PacketLoss l(o);
    std::vector<bool> out;
    for (std::uint64_t n = 0; n < 200; ++n) out.push_back(l.Drops(n));
    return out;
  };
  EXPECT_EQ(drops(0.2, 5), drops(0.2, 5));
  EXPECT_NE(drops(0.2, 5), drops(0.2, 6));
  // The rule below draws a value in [0, 1): none is less than 0 and all are less than 1, so these
  // two rates are exact and not just likely.
  EXPECT_EQ(drops(0, 5), std::vector<bool>(200, false));
  EXPECT_EQ(drops(1, 5), std::vector<bool>(200, true));
  // The rule as the wire format page writes it.
  SendOptions o;
  o.loss = 0.5;
  o.seed = 40;
  // Seed 40 and packet 2 give the input 42. The shift by 11 leaves 53 bits, which a double holds
  // exactly, and 9007199254740992 is 2^53, so the quotient stays below 1.
  EXPECT_EQ(PacketLoss(o).Drops(2), static_cast<double>(SplitMix64(42) >> 11) / 9007199254740992.0 < 0.5);
}

}  // namespace
