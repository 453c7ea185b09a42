/*
 * Drives the record tree through its ITransmissionInfo interface and checks setting, finding,
 * walking, replacing, deleting and copying records. A record is reached by a parent node and an
 * id, with null standing for the root, and the Tree helper turns those calls into nodes, bytes and
 * lists of ids. Order matters throughout, because a new child goes in front of its siblings. Nodes
 * are raw pointers into the tree, and the tests show that one stays good across a replacement and
 * a sibling's deletion.
 */
#include "receiver/core/transmission_info.h"

#include "receiver/core/tests/tree_helpers.h"

using namespace tovra;
using namespace receivertest;

namespace {

TEST(TransmissionInfoTree, ChildrenWalkNewestFirstAndSettingAnIdReplacesInPlace) {
  Tree tree;
  TINode files = tree.Set(nullptr, TI_FileList);
  for (std::uint32_t i = 0; i < 3; ++i) tree.Set(files, i, B("file" + std::to_string(i)));
  // Ids go in as 0, 1, 2 and each new child is linked in front, so the walk gives 2, 1, 0.
  EXPECT_EQ(tree.Children(files), (std::vector<std::uint32_t>{2, 1, 0}));

  // Replacing keeps the child's place and node; the new data may be longer or shorter.
  TINode one = nullptr;
  ASSERT_EQ(tree->FindRecord(files, 1, &one), 0);
  // The same node comes back because just its bytes are replaced, so a node pointer kept by a
  // caller outlives the change, while a data pointer read earlier does not.
  EXPECT_EQ(tree.Set(files, 1, B("a longer record")), one);
  EXPECT_EQ(tree.Get(files, 1), B("a longer record"));
  EXPECT_EQ(tree.Set(files, 1, B("x")), one);
  EXPECT_EQ(tree.Get(files, 1), B("x"));
  EXPECT_EQ(tree.Children(files), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(tree.Children(nullptr), (std::vector<std::uint32_t>{TI_FileList}));

  // Data taken from the record itself is copied before the old copy goes.
  void* own = nullptr;
  std::int32_t length = 0;
  ASSERT_EQ(tree->GetRecord(files, 2, &length, &own, nullptr), 0);
  // The source is the last 4 of the 5 bytes of "file2", inside the very buffer being replaced.
  // Freeing that buffer before copying would read released memory instead of "ile2".
  ASSERT_EQ(tree->SetRecord(files, 2, length - 1, static_cast<char*>(own) + 1, nullptr), 0);
  EXPECT_EQ(tree.Get(files, 2), B("ile2"));
}

TEST(TransmissionInfoTree, GetRecordAnswersTheParentItselfOrItsChild) {
  Tree tree;
  TINode files = tree.Set(nullptr, TI_FileList);
  TINode file = tree.Set(files, 0, B("record"));
  tree.Set(file, TI_PacketBitmap, {0xE0});

  EXPECT_EQ(tree.Get(file, TI_PacketBitmap), Bytes{0xE0});
  TINode out = nullptr;
  std::int32_t length = -1;
  void* data = nullptr;
  // The parent's own id is compared before its children are looked up: the file node has id 0, so
  // 0 asked under it gives its own bytes.
  ASSERT_EQ(tree->GetRecord(file, 0, &length, &data, &out), 0);  // the file node's own id
  EXPECT_EQ(out, file);
  EXPECT_EQ(std::string(static_cast<char*>(data), length), "record");

  // Not found: the outs are zeroed, the node out left alone.
  out = files;
  length = 7;
  data = &length;
  EXPECT_EQ(tree->GetRecord(file, TI_Codes, &length, &data, &out), TI_E_NOTFOUND);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(out, files);
  // The bitmap is not at the root: children of the parent only.
  EXPECT_EQ(tree->GetRecord(nullptr, TI_PacketBitmap, nullptr, nullptr, nullptr), TI_E_NOTFOUND);
  // FindRecord differs here: on a miss it sets the node out to null, where GetRecord leaves it as
  // it was.
  EXPECT_EQ(tree->FindRecord(nullptr, TI_PacketBitmap, &out), TI_E_NOTFOUND);
  EXPECT_EQ(out, nullptr);
}

TEST(TransmissionInfoTree, WalkEndsAndEmptyNodes) {
  Tree tree;
  std::uint32_t id = 9;
  std::int32_t length = 9;
  void* data = &id;
  TINode node = nullptr;
  // An empty tree: no child of the root.
  EXPECT_EQ(tree->FirstChild(&node, &id, &length, &data), -1);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
  // The failed FirstChild left the cursor null, which NextSibling takes as a start at the root's
  // first child; with no child there the walk ends at once.
  EXPECT_EQ(tree->NextSibling(&node, &id, &length, &data), TI_E_ENDOFLIST);
  EXPECT_EQ(tree->FirstChild(nullptr, &id, &length, &data), -1);
  EXPECT_EQ(tree->NextSibling(nullptr, &id, &length, &data), -1);

  TINode a = tree.Set(nullptr, 10, B("a"));
  TINode b = tree.Set(nullptr, 11, B("bb"));
  node = nullptr;  // a walk from null starts at the root's first child
  ASSERT_EQ(tree->NextSibling(&node, &id, &length, &data), 0);
  EXPECT_EQ(node, b);
  EXPECT_EQ(id, 11u);
  EXPECT_EQ(length, 2);
  ASSERT_EQ(tree->NextSibling(&node, &id, &length, &data), 0);
  EXPECT_EQ(node, a);
  // The end sets the cursor to null, so one more NextSibling would begin again at the root's first
  // child; a loop has to stop on the result.
  EXPECT_EQ(tree->NextSibling(&node, &id, &length, &data), TI_E_ENDOFLIST);
  EXPECT_EQ(node, nullptr);
  node = a;  // a leaf has no first child
  EXPECT_EQ(tree->FirstChild(&node, &id, &length, &data), -1);
  EXPECT_EQ(node, nullptr);
}

TEST(TransmissionInfoTree, NodeDataAndRefusedArguments) {
  Tree tree;
  TINode node = tree.Set(nullptr, 5, B("abc"));
  ASSERT_EQ(tree->SetNodeData(node, 2, "xy"), 0);
  std::uint32_t id = 0;
  std::int32_t length = 0;
  void* data = nullptr;
  ASSERT_EQ(tree->GetNode(node, &id, &length, &data), 0);
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(std::string(static_cast<char*>(data), length), "xy");
  ASSERT_EQ(tree->SetNodeData(node, 0, nullptr), 0);
  ASSERT_EQ(tree->GetNode(node, &id, &length, &data), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);

  EXPECT_EQ(tree->SetNodeData(nullptr, 1, "x"), -1);
  EXPECT_EQ(tree->GetNode(nullptr, &id, &length, &data), -1);
  EXPECT_EQ(tree->SetNodeData(node, -1, "x"), -1);
  EXPECT_EQ(tree->SetRecord(nullptr, 6, -4, "x", nullptr), -1);
  EXPECT_EQ(tree->SetRecord(nullptr, 6, 4, nullptr, nullptr), -1);
  EXPECT_EQ(tree->FindRecord(nullptr, 6, nullptr), TI_E_NOTFOUND);  // nothing was added
  EXPECT_EQ(tree->Reserved6(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(tree->Reserved8(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(tree->Reserved10(nullptr), -1);
  EXPECT_EQ(tree->CopyFrom(nullptr), -1);
}

TEST(TransmissionInfoTree, DeleteRemovesTheSubtreeOnly) {
  Tree tree;
  TINode files = tree.Set(nullptr, TI_FileList);
  TINode f0 = tree.Set(files, 0, B("f0"));
  tree.Set(f0, TI_PacketBitmap, {0xFF});
  tree.Set(files, 1, B("f1"));
  tree.Set(files, 2, B("f2"));

  EXPECT_EQ(tree->DeleteRecord(files, 1), 0);
  EXPECT_EQ(tree.Children(files), (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(tree->DeleteRecord(files, 1), TI_E_NOTFOUND);
  EXPECT_EQ(tree->DeleteRecord(f0, TI_Codes), TI_E_NOTFOUND);
  // Takes the file nodes and the bitmap below with it; files and f0 point at freed nodes from here
  // on.
  EXPECT_EQ(tree->DeleteRecord(nullptr, TI_FileList), 0);
  EXPECT_TRUE(tree.Children(nullptr).empty());
  EXPECT_EQ(tree->DeleteRecord(nullptr, TI_FileList), TI_E_NOTFOUND);  // no children at all
}

TEST(TransmissionInfoTree, WhatIsDeletedIsFoundNoMoreAndTheRestWalksOnInOrder) {
  Tree tree;
  TINode files = tree.Set(nullptr, TI_FileList);
  for (std::uint32_t i = 0; i < 5; ++i) {
    // The inner Set gives the file's node and the outer one hangs a bitmap under it, so each
    // deletion has a subtree to free.
    tree.Set(tree.Set(files, i, B(std::string("f").append(std::to_string(i)))), TI_PacketBitmap, {0x80});
  }
  // The newest, the oldest and one between.
  for (std::uint32_t gone : {4u, 0u, 2u}) EXPECT_EQ(tree->DeleteRecord(files, gone), 0) << gone;
  EXPECT_EQ(tree.Children(files), (std::vector<std::uint32_t>{3, 1}));
  // Finding goes through an index and walking through the sibling links, so a deletion has to show
  // in both.
  for (std::uint32_t gone : {4u, 0u, 2u}) EXPECT_EQ(tree->FindRecord(files, gone, nullptr), TI_E_NOTFOUND) << gone;
  EXPECT_EQ(tree.Get(files, 3), B("f3"));
  // An id set again after its deletion is a new child in front of the others.
  tree.Set(files, 0, B("again"));
  EXPECT_EQ(tree.Children(files), (std::vector<std::uint32_t>{0, 3, 1}));
  EXPECT_EQ(tree.Get(files, 0), B("again"));

  // Nodes made after a whole list went, wherever they are placed, find none
  // of the old children.
  EXPECT_EQ(tree->DeleteRecord(nullptr, TI_FileList), 0);
  // Children are indexed by their parent's address and their id. A new node may get the address of
  // a freed one, and an index entry left behind would then answer with a freed child; the rounds
  // give such reuse many chances.
  for (int round = 0; round < 50; ++round) {
    TINode made = tree.Set(nullptr, TI_FileList);
    TINode file = tree.Set(made, 1);
    for (std::uint32_t id : {0u, 3u}) EXPECT_EQ(tree->FindRecord(made, id, nullptr), TI_E_NOTFOUND) << id;
    EXPECT_EQ(tree->FindRecord(file, TI_PacketBitmap, nullptr), TI_E_NOTFOUND);
    EXPECT_EQ(tree->DeleteRecord(nullptr, TI_FileList), 0);
  }
}

TEST(TransmissionInfoTree, CopyKeepsEveryRecordAndTheSourceOrder) {
  Tree source;
  source.Set(nullptr, TI_PublicationName, B("News"));
  TINode files = source.Set(nullptr, TI_FileList);
  for (std::uint32_t i = 0; i < 2; ++i) {
    TINode f = source.Set(files, i, B("record " + std::to_string(i)));
    source.Set(f, TI_PacketBitmap, {static_cast<std::uint8_t>(0x80 >> i)});
  }

  Tree copy;
  // Gives the copy a record to overwrite: CopyFrom sets each source record by id and does not
  // empty the target first.
  copy.Set(nullptr, TI_PublicationName, B("Old"));
  ASSERT_EQ(copy->CopyFrom(source.get()), 0);
  EXPECT_EQ(copy.Children(nullptr), source.Children(nullptr));
  EXPECT_EQ(copy.Get(nullptr, TI_PublicationName), B("News"));
  TINode copied = nullptr;
  ASSERT_EQ(copy->FindRecord(nullptr, TI_FileList, &copied), 0);
  EXPECT_EQ(copy.Children(copied), (std::vector<std::uint32_t>{1, 0}));
  for (std::uint32_t i = 0; i < 2; ++i) {
    TINode f = nullptr;
    ASSERT_EQ(copy->FindRecord(copied, i, &f), 0);
    EXPECT_EQ(copy.Get(f, i), B("record " + std::to_string(i)));
    EXPECT_EQ(copy.Get(f, TI_PacketBitmap), Bytes{static_cast<std::uint8_t>(0x80 >> i)});
  }
  EXPECT_EQ(copy->CopyFrom(copy.get()), 0);
  EXPECT_EQ(copy.Children(copied), (std::vector<std::uint32_t>{1, 0}));
}

TEST(TransmissionInfoTree, DeepTreesAreCopiedAndFreedWithoutRecursion) {
  constexpr int kDepth = 200000;
  Tree source;
  TINode node = nullptr;
  for (int i = 0; i < kDepth; ++i) node = source.Set(node, 1, {static_cast<std::uint8_t>(i)});
  {
    Tree copy;
    ASSERT_EQ(copy->CopyFrom(source.get()), 0);
    // Null starts at the root and each FirstChild goes one level down, until the leaf answers -1;
    // the count is the depth.
    TINode walk = nullptr;
    int depth = 0;
    while (copy->FirstChild(&walk, nullptr, nullptr, nullptr) == 0) ++depth;
    EXPECT_EQ(depth, kDepth);
  }
  EXPECT_EQ(source->DeleteRecord(nullptr, 1), 0);
}

TEST(TransmissionInfoTree, ObjectsCountAsLiveUntilReleased) {
  const int before = ModuleLiveObjects();
  {
    Tree tree;
    EXPECT_EQ(ModuleLiveObjects(), before + 1);
    void* other = nullptr;
    EXPECT_EQ(tree->QueryInterface(ISupport::IID, &other), 0);
    // QueryInterface added a reference to the same object. Release answers the 1 still held by
    // tree, so the object stays live until the scope ends.
    EXPECT_EQ(static_cast<ISupport*>(other)->Release(), 1);
  }
  EXPECT_EQ(ModuleLiveObjects(), before);
}

}  // namespace
