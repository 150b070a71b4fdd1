#include "jobs/job_trace.hpp"

#include <set>

namespace zt {

namespace {

// Trust in an id ends this far before the cursor could come round to it.
constexpr uint64_t kCursorMargin = 64;

}  // namespace

void JobTrace::note(pid_t id, int at) {
  if (id > 1) owned_[id] = Sighting{cursor_.travel(), cursor_.until_reused(at, id)};
}

bool JobTrace::current(const Sighting& sighting) const {
  return cursor_.travel() - sighting.travel + kCursorMargin < sighting.until_reused;
}

bool JobTrace::trusted(pid_t id) const {
  const auto it = owned_.find(id);
  return it != owned_.end() && current(it->second);
}

void JobTrace::look(pid_t supervisor) {
  const bool sampled = cursor_.sample();
  const int before = sampled ? cursor_.last() : -1;
  // No pid handed out since the last walk began, when the last one handed out then was already a
  // process: nothing can have joined the job since. (A pid is handed out a moment before its
  // process shows among its parent's children; a walk in that moment misses it.)
  if (sampled && before == walked_at_ && complete_) return;
  const bool complete = sampled && procfs::read_stat(before).has_value();
  const auto tree = procfs::tree_below(supervisor);
  // A supervisor that has just been killed has handed its children on already: what was found
  // below it counts only if it still ran after the walk. Otherwise the last look stays.
  const auto self = procfs::read_stat(supervisor);
  if (!tree || !self || !self->alive()) return;
  walked_at_ = before;
  complete_ = complete;
  tree_.clear();
  for (const auto& st : *tree)
    if (st.alive()) tree_.emplace(st.pid, st.start);
  // Read after the walk: every id it saw in use was handed out before, so the cursor has to go
  // from here round to it before it can hand it out again. Without a cursor nothing is trusted
  // by its id: the remembered processes and the mark remain.
  if (!cursor_.sample()) return;
  const int at = cursor_.last();
  note(supervisor, at);
  for (const auto& st : *tree) note(st.pid, at);
  for (const auto& st : *tree) {
    if (!st.alive()) continue;
    // Refreshed while in use, so the job's groups and sessions stay trusted however long it runs.
    if (st.session != self->session || trusted(st.session)) note(st.session, at);
    if (trusted(st.pgrp)) note(st.pgrp, at);
  }
  std::erase_if(owned_, [&](const auto& entry) { return !current(entry.second); });
}

std::optional<std::vector<procfs::ProcStat>> JobTrace::find(const procfs::Stopped& stopped, const procfs::Stop& stop) {
  auto known = [](const std::map<pid_t, unsigned long long>& by_pid, const procfs::ProcStat& st) {
    const auto it = by_pid.find(st.pid);
    return it != by_pid.end() && it->second == st.start;
  };
  // In a group or session of the job if the cursor, read after the process, had not come round
  // to that id yet: then the process was in the job's one when it was read.
  auto in_trusted = [&](pid_t id) { return owned_.contains(id) && cursor_.sample() && trusted(id); };
  std::set<pid_t> ours;
  const auto table = procfs::list_processes(mark_, [&](const procfs::ProcStat& st) {
    if (st.pid <= 1) return;
    if (known(stopped, st) || known(tree_, st) || st.marked || ours.contains(st.ppid) ||
        in_trusted(st.pgrp) || in_trusted(st.session)) {
      ours.insert(st.pid);
      stop(st);
    }
  });
  if (!table) return std::nullopt;
  std::vector<procfs::ProcStat> found;
  for (const auto& st : *table)
    if (ours.contains(st.pid)) found.push_back(st);
  for (const auto& st : procfs::descendants(*table, std::vector<pid_t>(ours.begin(), ours.end())))
    if (ours.insert(st.pid).second) found.push_back(st);
  return found;
}

}  // namespace zt
