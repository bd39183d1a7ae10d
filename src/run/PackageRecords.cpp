/*
 * Keeps a run's two report slot lists, adding, clearing and compacting slots, with each count
 * equal to its list's size.
 */
#include "run/PackageRecords.h"

#include <algorithm>

void AddReportSlot(ReportSlotLists& lists, ReportSlotCounts& counts, int list, int tip) {
  rRepn slot;
  slot.Tip = quint8(tip);
  lists[size_t(list)].push_back(std::move(slot));
  counts[size_t(list)] = int(lists[size_t(list)].size());
}

void ClearReportTip(ReportSlotLists& lists, int tip) {
  for (auto& list : lists) {
    // Only the first slot of that type in each list is cleared.
    auto it = std::find_if(list.begin(), list.end(), [tip](const rRepn& r) { return r.Tip == tip; });
    if (it != list.end()) it->Tip = 0;
  }
}

// With filled {0,1,0,1,1}: entry 3 fills the gap at 0, then entry 4 fills the gap at 2, giving
// {3,1,4}. The order is not always kept.
std::vector<size_t> CompactionOrder(const std::vector<bool>& filled) {
  constexpr size_t kEmpty = size_t(-1);
  std::vector<size_t> pos(filled.size());
  for (size_t i = 0; i < filled.size(); ++i) pos[i] = filled[i] ? i : kEmpty;
  for (;;) {
    while (!pos.empty() && pos.back() == kEmpty) pos.pop_back();
    const auto gap = std::find(pos.begin(), pos.end(), kEmpty);
    if (gap == pos.end()) break;
    size_t lo = pos.size() - 1;
    while (lo > 0 && pos[lo - 1] != kEmpty) --lo;
    *gap = pos[lo];
    pos[lo] = kEmpty;
  }
  return pos;
}

void CompactReportSlots(ReportSlotLists& lists, ReportSlotCounts& counts) {
  for (size_t i = 0; i < lists.size(); ++i) {
    // A slot stays when its Tip is non-zero.
    CompactList(lists[i], [](const rRepn& r) { return r.Tip != 0; });
    counts[i] = int(lists[i].size());
  }
}
