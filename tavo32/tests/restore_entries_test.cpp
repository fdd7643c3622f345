// The compact list of a set's files: every field of odd entries comes back
// as it went in, by index and by walking, at and around the restart points,
// with the ticks kept apart, and from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tavo32/restore.h"

namespace tavo32 {
namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

RestoreEntry Entry(std::string path, uint64_t size, uint64_t write) {
  RestoreEntry e;
  e.path = std::move(path);
  e.size = size;
  e.stored = static_cast<uint32_t>(size);
  e.write = e.creation = e.access = write;
  e.attributes = 0x20;
  return e;
}

// Entries whose fields take the values an encoding against the previous
// entry is most likely to get wrong.
std::vector<RestoreEntry> OddEntries() {
  std::vector<RestoreEntry> v;
  v.push_back(Entry("", 0, 0));                                  // empty path, all zero
  v.push_back(Entry("C:\\" + std::string(4000, 'x'), 1, 1));      // a 4,000-byte path
  v.push_back(Entry("C:\\" + std::string(4000, 'x') + "y", 2, 2));  // shares all of it but one byte
  v.push_back(Entry("C:\\" + std::string(3999, 'x'), 3, 3));      // a prefix of the one before
  v.push_back(Entry("Z:\\other\\tree", 4, 4));                    // shares nothing
  v.push_back(Entry("Z:\\other\\tree", 5, 5));                    // the very same path
  {
    RestoreEntry e = Entry("C:\\times\\max", kMax64, kMax64);
    e.creation = 0;
    e.access = kMax64 - 1;
    e.stored = kMax32;
    v.push_back(e);
  }
  {
    RestoreEntry e = Entry("C:\\times\\min", 0, 0);
    e.creation = kMax64;
    e.access = 1;
    e.stored = 7;  // stored differs from the size
    v.push_back(e);
  }
  {
    RestoreEntry e = Entry("C:\\span\\part", 1u << 30, 0x01D0'0000'0000'0000);
    e.disc = 255;
    e.part = 200;
    e.totalStored = kMax32;
    e.dataOffset = kMax64;
    e.icon = kRegistryIconIndex;
    e.attributes = kMax32;
    e.selected = false;
    v.push_back(e);
  }
  {
    RestoreEntry e = Entry("C:\\span\\back", 10, 0x01D0'0000'0000'0000 - 1);
    e.disc = 0;  // no disc
    e.part = 0;
    e.dataOffset = 0;  // far below the one the entry before predicts
    e.icon = 0;
    e.attributes = 0;
    v.push_back(e);
  }
  {
    RestoreEntry e = Entry(std::string("C:\\bytes\\") + '\0' + "\xff\x80" + '\\', 11, 12);
    e.dataOffset = 10;  // exactly where the entry before ends
    v.push_back(e);
  }
  return v;
}

// A list of `n` entries in set order (folders of files), with the data
// offsets following one another and now and then a file that differs.
std::vector<RestoreEntry> SetLike(std::size_t n) {
  std::vector<RestoreEntry> v;
  uint64_t offset = 0;
  std::mt19937_64 rng(18);
  for (std::size_t i = 0; i < n; ++i) {
    RestoreEntry e = Entry("C:\\project-folder-d" + std::to_string(i / 1000) + "\\subfolder-e" +
                               std::to_string(i / 100 % 10) + "\\document-file-number-" + std::to_string(i) + ".txt",
                           rng() % 100000, 0x01D9'0000'0000'0000 + rng() % 100000000);
    if (i % 7 == 0) e.access += 1;
    if (i % 11 == 0) e.stored = static_cast<uint32_t>(e.size / 2);
    if (i % 13 == 0) e.attributes = 0x21;
    if (i % 29 == 0) e.disc = static_cast<uint8_t>(1 + i % 5);
    e.dataOffset = offset;
    offset += e.stored;
    e.selected = i % 3 != 0;
    v.push_back(e);
  }
  return v;
}

RestoreEntryList ListOf(const std::vector<RestoreEntry>& v) {
  RestoreEntryList list;
  list.reserve(v.size());
  for (const RestoreEntry& e : v) list.push_back(e);
  return list;
}

void ExpectSame(const std::vector<RestoreEntry>& want, const RestoreEntryList& list) {
  ASSERT_EQ(list.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list[i], want[i]) << "entry " << i;
  std::size_t i = 0;
  for (const RestoreEntry& e : list) {
    ASSERT_LT(i, want.size());
    ASSERT_EQ(e, want[i]) << "walked entry " << i;
    ++i;
  }
  EXPECT_EQ(i, want.size());
}

TEST(RestoreEntryListTest, OddEntriesComeBackWhole) {
  // Each odd entry at every place of a restart group: as the group's first
  // entry (encoded against nothing) and after each of the others.
  const std::vector<RestoreEntry> odd = OddEntries();
  for (std::size_t lead = 0; lead < RestoreEntryList::kRestartEvery + 1; ++lead) {
    std::vector<RestoreEntry> v;
    for (std::size_t k = 0; k < lead; ++k) v.push_back(Entry("C:\\lead\\" + std::to_string(k), k, k));
    for (int round = 0; round < 3; ++round) v.insert(v.end(), odd.begin(), odd.end());
    SCOPED_TRACE("lead " + std::to_string(lead));
    ExpectSame(v, ListOf(v));
  }
}

TEST(RestoreEntryListTest, RandomAccessAtAndAroundRestartPoints) {
  const std::vector<RestoreEntry> v = SetLike(100000);
  const RestoreEntryList list = ListOf(v);
  ExpectSame(v, list);
  const std::size_t r = RestoreEntryList::kRestartEvery;
  std::vector<std::size_t> at = {0, 1, r - 1, r, r + 1, 2 * r - 1, 2 * r, v.size() - r, v.size() - 1};
  std::mt19937 rng(3);
  for (int k = 0; k < 2000; ++k) at.push_back(rng() % v.size());
  // One reader asked in every order: forwards within a group, backwards,
  // across groups, the same entry twice.
  RestoreEntryList::Reader reader(list);
  for (std::size_t i : at) {
    ASSERT_EQ(reader.At(i), v[i]) << "entry " << i;
    ASSERT_EQ(reader.At(i), v[i]) << "entry " << i << " again";
    ASSERT_EQ(list.at(i), v[i]);
  }
  for (std::size_t i = v.size(); i-- > 0;) ASSERT_EQ(reader.At(i), v[i]) << "backwards " << i;
  // A list given back its slack, then grown again, still reads the same.
  RestoreEntryList grown = list;
  grown.shrink_to_fit();
  std::vector<RestoreEntry> more = v;
  for (std::size_t i = 0; i < 100; ++i) {
    more.push_back(v[i]);
    grown.push_back(v[i]);
  }
  ExpectSame(more, grown);
  // A reader of a list that is given other entries reads those, not what
  // it had decoded of the old ones.
  const std::vector<RestoreEntry> odd = OddEntries();
  RestoreEntryList::Reader old(grown);
  ASSERT_EQ(old.At(1), more[1]);
  grown = ListOf(odd);
  EXPECT_EQ(old.At(2), odd[2]);
  ASSERT_EQ(old.At(3), odd[3]);
  grown.Set(4, more[7]);
  EXPECT_EQ(old.At(4), more[7]);
  grown.clear();
  grown.push_back(more[9]);
  EXPECT_EQ(old.At(0), more[9]);
  EXPECT_THROW((void)list.at(v.size()), std::out_of_range);
}

TEST(RestoreEntryListTest, TicksAreKeptApartFromTheEntries) {
  std::vector<RestoreEntry> v = SetLike(1000);
  RestoreEntryList list = ListOf(v);
  std::size_t ticked = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(list.Selected(i), v[i].selected);
    ticked += v[i].selected ? 1 : 0;
  }
  EXPECT_EQ(list.SelectedCount(), ticked);
  for (std::size_t i = 0; i < v.size(); i += 5) {
    v[i].selected = !v[i].selected;
    list.Select(i, v[i].selected);
  }
  ExpectSame(v, list);
  list.SelectAll(false);
  EXPECT_EQ(list.SelectedCount(), 0u);
  list.SelectAll(true);
  EXPECT_EQ(list.SelectedCount(), v.size());  // no bit beyond the last entry
  for (RestoreEntry& e : v) e.selected = true;
  ExpectSame(v, list);
  // A replaced entry, and the ones after it still as they were.
  v[500].path = "C:\\somewhere\\else";
  v[500].size = 77;
  v[500].selected = false;
  list.Set(500, v[500]);
  ExpectSame(v, list);
  // Copies are lists of their own.
  RestoreEntryList copy = list;
  copy.Select(0, false);
  EXPECT_TRUE(list.Selected(0));
  ExpectSame(v, list);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(RestoreEntryListTest, ReadersOnSeveralThreadsAtOnce) {
  const std::vector<RestoreEntry> v = SetLike(20000);
  const RestoreEntryList list = ListOf(v);
  std::vector<std::size_t> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      RestoreEntryList::Reader reader(list);
      for (int k = 0; k < 20000; ++k) {
        const std::size_t i = rng() % v.size();
        if (!(reader.At(i) == v[i]) || !(list[(i * 7) % v.size()] == v[(i * 7) % v.size()])) ++wrong[t];
      }
      std::size_t i = 0;
      for (const RestoreEntry& e : list) wrong[t] += e == v[i++] ? 0 : 1;
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
}

TEST(RestoreEntryListTest, DiscOrderKeepsSetOrderWithinADisc) {
  std::vector<RestoreEntry> v;
  const uint8_t discs[] = {3, 1, 2, 1, 3, 2, 1};
  for (std::size_t i = 0; i < std::size(discs); ++i) {
    RestoreEntry e = Entry("C:\\" + std::to_string(i), i, i);
    e.disc = discs[i];
    e.selected = i != 3;
    v.push_back(e);
  }
  // A file that continued from disc 1 onto disc 3 comes with disc 1's files.
  v[4].part = 3;
  v[4].totalStored = 100;
  const RestoreEntryList list = ListOf(v);
  EXPECT_EQ(DiscOrderOf(list, [](const RestoreEntry& e, std::size_t) { return e.selected; }),
            (std::vector<EntryIndex>{1, 4, 6, 2, 5, 0}));
  EXPECT_EQ(DiscOrderOf(list, [](const RestoreEntry&, std::size_t) { return true; }),
            (std::vector<EntryIndex>{1, 3, 4, 6, 2, 5, 0}));
}

TEST(RestoreEntryListTest, RestoreOrderPutsEachDiscsRegistryFilesFirst) {
  struct Case {
    const char* name;
    std::vector<uint8_t> fileDiscs, registryDiscs;
    std::vector<EntryIndex> want;  // R | i: registry entry i
  };
  constexpr EntryIndex R = kRegistryItem;
  const Case cases[] = {
      {"no registry", {2, 1, 1}, {}, {1, 2, 0}},
      {"registry only", {}, {3, 1, 1}, {R | 1, R | 2, R | 0}},
      {"registry on the files' discs", {1, 2, 1, 2}, {2, 1}, {R | 1, 0, 2, R | 0, 1, 3}},
      {"registry before, between and after the files' discs", {2, 4}, {5, 1, 3, 2}, {R | 1, R | 3, 0, R | 2, 1, R | 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreEntryList files;
    for (std::size_t i = 0; i < c.fileDiscs.size(); ++i) {
      RestoreEntry e = Entry("C:\\f" + std::to_string(i), i, i);
      e.disc = c.fileDiscs[i];
      files.push_back(e);
    }
    // An unticked file on the first disc is left out.
    RestoreEntry unticked = Entry("C:\\unticked", 1, 1);
    unticked.selected = false;
    files.push_back(unticked);
    std::vector<RestoreEntry> registry;
    for (uint8_t d : c.registryDiscs) {
      RestoreEntry e = Entry("C:\\WINDOWS\\USER.DAT", 1, 1);
      e.disc = d;
      e.icon = kRegistryIconIndex;
      registry.push_back(e);
    }
    EXPECT_EQ(RestoreOrderOf(files, registry), c.want);
  }
}

}  // namespace
}  // namespace tavo32
