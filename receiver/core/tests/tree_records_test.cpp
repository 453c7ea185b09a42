/*
 * Writes TransmissionRecords into a tree with WriteTransmissionRecords and reads them back, both
 * through reader functions such as FileRecordOf and StatusRecordOf and as raw nodes. Tables of
 * rows vary which optional parts are present, and each row gets its own tree, so nothing carries
 * over. Fixed records are compared byte for byte, pointers included, so a text pointer has to come
 * back as the expected address and not just as equal text.
 */
#include "receiver/core/tree_records.h"

#include "receiver/core/tests/tree_helpers.h"

#include <cstring>

using namespace tovra;
using namespace receivertest;

namespace {

// A file record whose every field tells it apart; the texts live as long as the test.
ReceivedFileRecord FileRecord(std::int32_t status, const char* virtual_path) {
  ReceivedFileRecord r{};
  r.status = status;
  r.virtual_path = virtual_path;
  r.local_path = "/recv/a.bin";
  r.local_folder = "/recv";
  r.temp_data_path = "/tmp/a.bin.7.ZDT";
  r.flags = kFileKeepNewer;
  r.attributes = 0x20;
  r.modification_time = 1600000000;
  r.size = 5000;
  r.transmission_size = 5040;
  r.packets = 5;
  r.received = 4;
  r.missing = 1;
  r.lost = 2;
  // The two times differ in the last digit alone, enough for the byte comparison to catch one
  // written in the other's place.
  r.reception_start = 0x01D6000000000001;
  r.reception_stop = 0x01D6000000000002;
  return r;
}

TEST(TreeRecordWriter, AFileNodeReadsBackWithWhatItCarries) {
  const Bytes steps = {1, 0, 0, 0, 1, 0, 4, 0, 5, 0, 0, 0};
  const Bytes codes = {CL_SystemCode, 7};
  const Bytes bitmap = {0xF8};
  const struct {
    const char* name;
    const char* virtual_path;
    Bytes steps, codes, bitmap;
    bool kept;
    // Read from the right, the row with everything gives the writer's order: steps, codes, bitmap,
    // kept mark.
    std::vector<std::uint32_t> children;  // under the file node, newest first
  } rows[] = {
      {"the record alone", "\\a.bin", {}, {}, {}, false, {}},
      {"steps", "\\a.bin", steps, {}, {}, false, {TI_StepList}},
      {"codes", "\\a.bin", {}, codes, {}, false, {TI_Codes}},
      {"a bitmap", "\\a.bin", {}, {}, bitmap, false, {TI_PacketBitmap}},
      {"the kept mark", "\\a.bin", {}, {}, {}, true, {TI_KeptData}},
      {"everything", "\\a.bin", steps, codes, bitmap, true, {TI_KeptData, TI_PacketBitmap, TI_Codes, TI_StepList}},
      {"an empty virtual path", "", {}, {}, {}, false, {}},
      {"no virtual path", nullptr, {}, {}, {}, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    TransmissionRecords records;
    // A reference into the vector, good while no other file is added.
    FileNodeRecords& f = records.files.emplace_back();
    f.record = FileRecord(RS_Incomplete, row.virtual_path);
    f.steps = row.steps;
    f.codes = row.codes;
    f.bitmap = row.bitmap;
    f.kept_data = row.kept;
    WriteTransmissionRecords(tree.get(), records);

    TINode list = nullptr;
    TINode node = nullptr;
    ASSERT_EQ(tree->FindRecord(nullptr, TI_FileList, &list), 0);
    // Files are numbered from 0 under the list, so the single file is child 0.
    ASSERT_EQ(tree->FindRecord(list, 0, &node), 0);
    const ReceivedFileRecord* read = FileRecordOf(tree.get(), node);
    ASSERT_NE(read, nullptr);
    ReceivedFileRecord expected = f.record;
    if (row.virtual_path && !*row.virtual_path) expected.virtual_path = nullptr;  // empty is written as null
    EXPECT_EQ(RecordBytes(*read), RecordBytes(expected));
    EXPECT_EQ(tree.Children(node), row.children);
    // An empty block leaves no node at all, which differs from a node of length 0: Get gives
    // "missing" for the first and no bytes for the second.
    EXPECT_EQ(tree.Get(node, TI_StepList), row.steps.empty() ? B("missing") : row.steps);
    EXPECT_EQ(tree.Get(node, TI_Codes), row.codes.empty() ? B("missing") : row.codes);
    EXPECT_EQ(tree.Get(node, TI_PacketBitmap), row.bitmap.empty() ? B("missing") : row.bitmap);
    EXPECT_EQ(HoldsKeptData(tree.get(), node), row.kept);
    // A file's blocks stay under its node.
    EXPECT_EQ(tree.Get(nullptr, TI_StepList), B("missing"));
    EXPECT_EQ(tree.Get(nullptr, TI_Codes), B("missing"));
  }
}

TEST(TreeRecordWriter, TheTransmissionsRecordsReadBack) {
  const struct {
    const char* name;
    std::string publication_name;
    Bytes steps, codes;
    // Read from the right, these are the order of writing: key, status, name, file list, then
    // steps and codes. An empty name, steps or codes leaves its node out and the others keep their
    // order.
    std::vector<std::uint32_t> root;  // the root's children, newest first
  } rows[] = {
      {"name, steps and codes", "News", {1, 0, 0, 0, 2, 0, 1, 0, 9}, {CL_SystemCode, 3},
       {TI_Codes, TI_StepList, TI_FileList, TI_PublicationName, TI_TransmissionStatus, TI_TransmissionKey}},
      {"none of them", "", {}, {}, {TI_FileList, TI_TransmissionStatus, TI_TransmissionKey}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Tree tree;
    TransmissionRecords records;
    records.key = {7, 0x11, 0x22, 150};
    records.status.status = RS_Incomplete;
    records.status.file_count = 9;  // not the count of files given
    records.status.bytes_per_packet = 1008;
    records.status.packets = 15;
    records.status.lost = 3;
    records.publication_name = row.publication_name;
    records.steps = row.steps;
    records.codes = row.codes;
    const char* paths[] = {"\\a", "\\b", "\\c"};
    // Each record's status is its position, 0 to 2, so a file stored under the wrong id shows
    // below.
    for (std::int32_t i = 0; i < 3; ++i) records.files.push_back({FileRecord(i, paths[i]), {}, {}, {}, false});
    WriteTransmissionRecords(tree.get(), records);

    EXPECT_EQ(tree.Children(nullptr), row.root);
    const std::optional<TransmissionKeyRecord> key = KeyRecordOf(tree.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(RecordBytes(*key), RecordBytes(records.key));
    const TransmissionStatusRecord* status = StatusRecordOf(tree.get());
    ASSERT_NE(status, nullptr);
    TransmissionStatusRecord expected = records.status;
    expected.file_count = 3;  // the chain walks the file list by it
    EXPECT_EQ(RecordBytes(*status), RecordBytes(expected));
    // With no name there is no record, and TextRecord answers with nothing rather than with an
    // empty text.
    if (row.publication_name.empty()) {
      EXPECT_FALSE(TextRecord(tree.get(), TI_PublicationName));
    } else {
      EXPECT_EQ(TextRecord(tree.get(), TI_PublicationName), row.publication_name);
      // The stored bytes include the closing zero, 5 of them for "News"; TextRecord gives the text
      // without it.
      EXPECT_EQ(tree.Get(nullptr, TI_PublicationName), B(row.publication_name + '\0'));
    }
    EXPECT_EQ(tree.Get(nullptr, TI_StepList), row.steps.empty() ? B("missing") : row.steps);
    EXPECT_EQ(tree.Get(nullptr, TI_Codes), row.codes.empty() ? B("missing") : row.codes);

    // Files in the order given, child i the i-th.
    TINode list = nullptr;
    ASSERT_EQ(tree->FindRecord(nullptr, TI_FileList, &list), 0);
    // Added as 0, 1, 2, so the walk shows them the other way round; reading in file order goes by
    // id, as in the loop below.
    EXPECT_EQ(tree.Children(list), (std::vector<std::uint32_t>{2, 1, 0}));
    for (std::uint32_t i = 0; i < 3; ++i) {
      TINode node = nullptr;
      ASSERT_EQ(tree->FindRecord(list, i, &node), 0);
      const ReceivedFileRecord* read = FileRecordOf(tree.get(), node);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->status, static_cast<std::int32_t>(i));
      EXPECT_EQ(FieldText(read->virtual_path), paths[i]);
    }
  }
}

}  // namespace
