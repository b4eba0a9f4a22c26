/*
 * Manages the side files beside a data file and the byte locks that keep runs apart.
 * take_side_file is the core. It loops, creating the side file exclusively or taking over one
 * found there. After locking, it checks that the name still leads to the locked plain file and
 * that the file has a single link. A file it may not use is renamed aside. create_new_file builds
 * on it to get a freshly created new file, removing leftovers of killed runs, and move_into_place
 * syncs that file and renames it over the data file.
 */
#include "update/side_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "framing.h"

namespace update {
namespace {

// lock_bytes retries a busy lock every kLockRetry until kLockWait has passed since its first try.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(2);

std::size_t base_name_start(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Whether the user `user` belongs to the group `group`, as the user database
// tells.
bool is_member(uid_t user, gid_t group) {
  passwd entry{};
  passwd* found = nullptr;
  char text[4096];
  // A failed lookup or an unknown user counts as no membership.
  if (::getpwuid_r(user, &entry, text, sizeof text, &found) != 0 || found == nullptr) return false;
  if (entry.pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // When the list does not fit, getgrouplist sets count to the size needed, so the second call
  // gets a vector that large.
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Renames the side file at `path` to the first free ".set-aside-N" name.
int set_aside_file(const std::string& path, SetAside& set_aside) {
  for (int number = 1; number <= disk::kMostSetAside; ++number) {
    const std::string aside = disk::set_aside_name(path, number);
    const int error = rename_without_replacing(path, aside);
    // The name is taken by an earlier set-aside file, so the next number is tried.
    if (error == EEXIST) continue;
    if (error == ENOENT) return 0;  // gone meanwhile: nothing in the way
    if (error) return error;
    // Only the base name is reported to the operator.
    set_aside.push_back(aside.substr(base_name_start(aside)));
    return 0;
  }
  // All kMostSetAside names are taken; the side file stays where it is.
  return EEXIST;
}

// Whether `path` still names the file open at `fd`, which has one name only.
bool named_alone(int fd, const std::string& path, FileInfo& info) {
  FileInfo named;
  // Fails if the name was renamed or replaced after the open, or if another hard link leads to the
  // same file.
  return describe(fd, info) == 0 && describe_name(path, named) == 0 && named.plain && named.same_file(info) &&
         info.links == 1;
}

// A side file that another run created a moment ago is locked by it at once;
// one found unlocked has lost its run.
int lock_whole(int fd, Waiting waiting) { return lock_bytes(fd, LockKind::exclusive, 0, 0, waiting); }

int create_side_file(const std::string& path, mode_t permissions, SideFile& taken) {
  Fd fd;
  // Creation::new_only makes the create fail if any file is already at the name, so two runs
  // cannot both create it.
  if (const int error = open_file(path, O_RDWR, Links::refuse, fd, Creation::new_only, permissions)) {
    return error;
  }
  FileInfo info;
  // EAGAIN tells take_side_file to start over: another run locked the file first, or the name no
  // longer leads to it.
  if (lock_whole(fd.get(), Waiting::none) != 0 || !named_alone(fd.get(), path, info)) return EAGAIN;
  if (const int error = make_blocking(fd.get())) return error;
  taken = {std::move(fd), path};
  return 0;
}

// Opens and locks a side file found at `path`; ENOENT when it went away,
// EPERM when this run may not use it.
int take_found(const std::string& path, const std::optional<FileInfo>& data, Waiting waiting,
               SideFile& taken) {
  FileInfo named;
  if (const int error = describe_name(path, named)) return error;
  if (!named.plain) return EPERM;
  Fd fd;
  if (const int error = open_file(path, O_RDWR, Links::refuse, fd)) {
    // A file this run cannot open, or a link at the name, is reported as EPERM so that it is set
    // aside rather than ending the run.
    return error == EACCES || error == ELOOP ? EPERM : error;
  }
  if (const int error = lock_whole(fd.get(), waiting)) return error;
  FileInfo info;
  // Extra links mean the file is not taken over; otherwise the name moved away while this run
  // waited, and ENOENT sends the caller round again.
  if (!named_alone(fd.get(), path, info)) return info.links > 1 ? EPERM : ENOENT;
  if (!owner_could_write(info.owner, data)) return EPERM;
  if (const int error = make_blocking(fd.get())) return error;
  taken = {std::move(fd), path};
  return 0;
}

}  // namespace

std::string side_file_path(const std::string& data_path, SideFileKind kind) {
  const std::size_t base = base_name_start(data_path);
  return data_path.substr(0, base) +
         disk::side_file_name(data_path.substr(base), kind == SideFileKind::new_file
                                                          ? disk::SideFile::new_file
                                                          : disk::SideFile::undo_journal);
}

std::string directory_of(const std::string& path) {
  const std::size_t base = base_name_start(path);
  return base == 0 ? std::string(".") : path.substr(0, base);
}

int lock_bytes(int fd, LockKind kind, std::uint64_t start, std::uint64_t length, Waiting waiting) {
  // The deadline is fixed once, so retries after EAGAIN cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    const int error = try_lock_bytes(fd, kind, start, length);
    if (error != EAGAIN) return error;
    // Without waiting, a lock held by another run gives EBUSY on the first try.
    if (waiting == Waiting::none || std::chrono::steady_clock::now() >= deadline) return EBUSY;
    std::this_thread::sleep_for(kLockRetry);
  }
}

ByteLock::ByteLock(int fd, std::uint64_t start, std::uint64_t length)
    : fd_(fd),
      start_(start),
      length_(length),
      error_(lock_bytes(fd, LockKind::exclusive, start, length, Waiting::bounded)) {}

ByteLock::~ByteLock() {
  // Only a lock that was actually taken is released.
  if (error_ == 0) unlock_bytes(fd_, start_, length_);
}

// The owner of a file may always write it (he may change its mode), and root
// may write anything.
bool owner_could_write(uid_t owner, const std::optional<FileInfo>& data) {
  // Owned by root, or with no data file, only root or this process's own effective user may have
  // written it.
  if (owner == 0) return true;
  if (!data) return owner == ::geteuid();
  // The group check is left until last because it needs user-database lookups.
  if (owner == data->owner || (data->permissions & S_IWOTH)) return true;
  return (data->permissions & S_IWGRP) && is_member(owner, data->group);
}

int take_side_file(const std::string& path, const std::optional<FileInfo>& data, mode_t permissions,
                   IfAbsent if_absent, Waiting waiting, SetAside& set_aside, SideFile& taken, Taken& how) {
  constexpr int kAttempts = 4;
  // On EEXIST, creating falls through to taking the found file. A set-aside file or a vanished
  // name starts the next attempt, and EAGAIN restarts at once.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (if_absent == IfAbsent::create) {
      const int error = create_side_file(path, permissions, taken);
      if (error == 0) how = Taken::created;
      if (error != EEXIST && error != EAGAIN) return error;
      if (error == EAGAIN) continue;
    }
    const int error = take_found(path, data, waiting, taken);
    if (error == 0) how = Taken::left_by_a_killed_run;
    // With IfAbsent::create, a found file that vanished loops back to creating it afresh.
    if (error == ENOENT && if_absent == IfAbsent::leave) return ENOENT;
    if (error == EPERM) {
      if (const int refused = set_aside_file(path, set_aside)) return refused;
      continue;
    }
    // Gives 0 when the found file was taken, otherwise its error number, such as EBUSY from a live
    // run.
    if (error != ENOENT) return error;
  }
  // The name changed under this run on all four attempts.
  return EBUSY;
}

int set_aside_held(SideFile& file, SetAside& set_aside) {
  const int error = set_aside_file(file.path, set_aside);
  file.fd.reset();
  return error;
}

void give_to(int fd, uid_t owner, gid_t group) {
  if (change_owner(fd, owner, group) == 0) return;
  // Without root, the owner cannot change, but the group alone can; a second failure is ignored
  // and the file stays the process's own.
  static_cast<void>(change_owner(fd, static_cast<uid_t>(-1), group));
}

void remove_held(SideFile& file) {
  FileInfo held;
  FileInfo named;
  // The name is removed only while it still leads to the held file, so a file another run has put
  // there meanwhile is never deleted.
  if (describe(file.fd.get(), held) == 0 && describe_name(file.path, named) == 0 && named.same_file(held)) {
    static_cast<void>(remove_file(file.path));
  }
  file.fd.reset();
}

int create_new_file(const std::string& data_path, const std::optional<FileInfo>& data, mode_t permissions,
                    SetAside& set_aside, SideFile& created) {
  const std::string path = side_file_path(data_path, SideFileKind::new_file);
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Taken how = Taken::created;
    // Waiting::none makes a new file held by a live run give EBUSY at once.
    if (const int error = take_side_file(path, data, permissions, IfAbsent::create, Waiting::none, set_aside,
                                         created, how)) {
      return error;
    }
    if (how == Taken::created) return 0;
    // The leftover is removed while still locked, and the next attempt creates a fresh file.
    remove_held(created);  // what a killed run left
  }
  return EBUSY;
}

int move_into_place(SideFile& file, const std::string& data_path) {
  // The data is synced before the rename, so a crash cannot leave the data file's name on an
  // incomplete file.
  int error = sync_file(file.fd.get());
  if (!error) error = rename_file(file.path, data_path);
  if (error) static_cast<void>(remove_file(file.path));
  return error;
}

}  // namespace update
