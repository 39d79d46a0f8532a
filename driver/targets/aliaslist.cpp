#include "driver/targets/aliaslist.h"

#include <algorithm>

namespace tethra {

namespace {

// The alias kinds of a debug-information record.
enum AliasKind : uint8_t {
  kSelf = 1,
  kMirrorsBank0 = 2,  // mirrors the range 128 below
  kMirrorsBank1 = 3,  // mirrors the range 256 below
  kZero = 4,
  kSavedValue = 5,
  kPhysicalInNext = 6,  // the next entry's address is the physical start
};

const TAliasEntry* Covering(const std::vector<TAliasEntry>& list, uint32_t logical) {
  for (const TAliasEntry& entry : list)
    if (entry.Covers(logical))
      return &entry;
  return nullptr;
}

bool Covered(const std::vector<TAliasEntry>& list, uint32_t logical) {
  return Covering(list, logical) != nullptr;
}

// Adds the part of the dependency from offset i on that the entry covering its target maps;
// returns how many offsets that settled.
uint32_t ResolveThrough(std::vector<TAliasEntry>& list, const TDependancyEntry& dependency,
                        uint32_t i) {
  const uint32_t target = dependency.Other + i;
  const TAliasEntry* source = Covering(list, target);
  if (source == nullptr)
    return 0;
  const uint32_t remaining = dependency.Length - i;
  const uint32_t sourceLeft = source->Length - (target - source->Start);
  const uint32_t length = sourceLeft >= remaining ? remaining : 1;
  const TAliasEntry added{
      .Start = dependency.Start + i, .Other = source->PhysicalOf(target), .Length = length};
  list.push_back(added);
  return length;
}

}  // namespace

void TAliasList::Clear() {
  Aliases.clear();
  Dependencies.clear();
  ZeroRanges.clear();
  SavedRanges.clear();
}

void TAliasList::Build(const TChipRecord& debugInfo) {
  Clear();
  for (int i = 1; i <= kMaxAliasEntries; ++i) {
    const AliasEntry entry = debugInfo.Alias(i);
    if (entry.Address == 0xFFFF || entry.Kind == 0)
      continue;
    const uint32_t a = entry.Address;
    const uint32_t p = entry.Parameter;
    switch (entry.Kind) {
      case kSelf:
        Aliases.push_back({.Start = a, .Other = a, .Length = p});
        break;
      case kMirrorsBank0:
        Dependencies.push_back({{.Start = a, .Other = a - 128, .Length = p}});
        break;
      case kMirrorsBank1:
        Dependencies.push_back({{.Start = a, .Other = a - 256, .Length = p}});
        break;
      case kZero:
        ZeroRanges.push_back({.Start = a, .Other = 0, .Length = p});
        break;
      case kSavedValue:
        SavedRanges.push_back({.Start = a, .Other = 0, .Length = p});
        break;
      case kPhysicalInNext:
        if (i < kMaxAliasEntries) {
          ++i;
          Aliases.push_back({.Start = a, .Other = debugInfo.Alias(i).Address, .Length = p});
        }
        break;
      default:
        break;
    }
  }
  ResolveDependencies();
}

void TAliasList::ResolveDependencies() {
  for (const TDependancyEntry& dependency : Dependencies) {
    for (std::vector<TAliasEntry>* list : {&Aliases, &ZeroRanges, &SavedRanges}) {
      uint32_t i = 0;
      while (i < dependency.Length) {
        const uint32_t settled = ResolveThrough(*list, dependency, i);
        i += std::max<uint32_t>(settled, 1);
      }
    }
  }
  Dependencies.clear();
}

std::optional<uint32_t> TAliasList::PhysicalOf(uint32_t logical) const {
  if (const TAliasEntry* entry = Covering(Aliases, logical))
    return entry->PhysicalOf(logical);
  return std::nullopt;
}

bool TAliasList::IsZero(uint32_t logical) const {
  return Covered(ZeroRanges, logical);
}

bool TAliasList::IsSaved(uint32_t logical) const {
  return Covered(SavedRanges, logical);
}

bool TAliasList::Span(uint32_t& first, uint32_t& last) const {
  bool any = false;
  for (const std::vector<TAliasEntry>* list : {&Aliases, &ZeroRanges, &SavedRanges}) {
    for (const TAliasEntry& entry : *list) {
      if (entry.Length == 0)
        continue;
      const uint32_t end = entry.Start + entry.Length - 1;
      first = any ? std::min(first, entry.Start) : entry.Start;
      last = any ? std::max(last, end) : end;
      any = true;
    }
  }
  return any;
}

}  // namespace tethra
