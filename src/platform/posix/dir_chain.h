// The current directory as a chain of levels, one per name in its path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/dir_state.h"
#include "platform/unique_fd.h"

namespace tallex {

/// Only a few levels keep a descriptor (the root, the deepest ones, and
/// checkpoints spaced along the way); any other is opened again when it is
/// needed, through ".." of its open child or from the nearest open
/// ancestor. Entering or leaving a directory costs one open or one close,
/// any depth works with few descriptors, and no path is ever handed whole
/// to the kernel (no PATH_MAX limit). Every level opened is checked to be
/// the directory it was when first opened, or the one its finder said.
/// A level opened by its name inside another is where its path says only
/// while that one still is: past `kPathTrustedNs` since its path was last
/// followed from the anchor (the start of the walk) or the root, the path
/// is followed from there again.
class DirChain {
 public:
  /// The root, and below it the levels of the process's working directory.
  DirChain();

  /// Whether the working directory the process started in can be named.
  WorkingDir working_dir() const { return working_dir_; }

  /// Levels below the root: how many, and the name of each (1 is the first).
  std::size_t depth() const { return levels_.size() - 1; }
  const std::string& name(std::size_t level) const { return levels_[level].name; }

  /// Makes the directory of `names` (one per level below the root)
  /// current, opening what is new now: 0, or the errno of the failure,
  /// which leaves the chain as it was.
  int change_to(const std::vector<std::string_view>& names);
  /// The same, opened only when first needed; the last level must then be
  /// `id` when that is known.
  void enter(const std::vector<std::string_view>& names, const EntryId& id);

  /// The current directory's descriptor, opened now when need be: -1 with
  /// errno set when it cannot be had (ESTALE: not the directory it was).
  /// `opened_now` gets its status when this call opened it.
  int fd(std::optional<DirState>* opened_now = nullptr);
  int root_fd() const { return levels_.front().fd.get(); }
  /// Makes the current level, which is open, the anchor: the start of the
  /// walk, which is held, never found again by its path (wherever it is
  /// moved), and where paths below it are followed from again. Left for a
  /// place above it, the chain keeps its descriptor for when it comes back
  /// to the anchor's path.
  void anchor_here();

  /// "C:\" and the names joined by backslashes.
  void path_into(std::string& text) const;

  /// The current directory opened for reading, its descriptor lent for as
  /// long as the chain stays here: 0, or the errno of the failure.
  int open_current(OpenedDir& out);
  /// Marks the current descriptor as read: the next read rewinds it first.
  void mark_read() { levels_.back().read = true; }

  /// Where the descriptors of levels marked by `hand_over_when_closed` go
  /// when the chain would close them: with the mark's key and the level's
  /// identity.
  using HandOver = std::function<void(std::uint64_t key, const EntryId& id, UniqueFd fd)>;
  void set_hand_over(HandOver hand_over) { hand_over_ = std::move(hand_over); }
  /// Marks the current level's descriptor, when open, to be handed over
  /// under `key` rather than closed.
  void hand_over_when_closed(std::uint64_t key);
  /// The parent of the current directory, opened now when need be: -1 with
  /// errno set when it cannot be had, or when the current one is the root.
  int parent_fd();
  /// Notes that the current directory's entries are those the walk read
  /// for as long as its state is `state`.
  void note_walked(const DirState& state);
  /// Whether the parent of the current directory, open, still holds the
  /// entries the walk read (its state noted by `note_walked`): as last
  /// seen, within `kPathTrustedNs`, else as its status says now.
  bool parent_as_walked();
  /// Makes `fd`, a descriptor of the current directory opened and checked
  /// before (by this chain, for the walk) and in `state` now, the current
  /// level's, lent to `out` as `open_current` would: false, and `fd`
  /// closed, when the level is open already or is another directory, or
  /// when its parent is not open with its path still trusted.
  bool adopt_current(UniqueFd fd, const DirState& state, OpenedDir& out);

 private:
  struct Level {
    explicit Level(std::string level_name, UniqueFd level_fd = UniqueFd())
        : name(std::move(level_name)), fd(std::move(level_fd)) {}

    std::string name;   // exact native name; empty for the root
    UniqueFd fd;        // a directory descriptor, or none while closed
    EntryId id;         // what it must be, once known
    bool read = false;  // its descriptor has been read from
    bool handing_over = false;  // its descriptor goes to `hand_over_` when closed
    std::uint64_t hand_over_key = 0;
    std::optional<DirState> walked;  // while in this state, its entries are the walk's
    std::int64_t walked_seen = 0;    // when it was last seen in that state
    std::int64_t trusted_since = 0;  // when its path last led to it, on the steady clock
    bool lent = false;               // its descriptor is lent until the chain moves
  };

  /// Closes the level's descriptor, or hands it over when so marked.
  void close_level(Level& level);
  /// Closes the levels from `size` on and drops them.
  void drop_levels(std::size_t size);

  int level_fd(std::size_t index, std::optional<DirState>* opened_now);
  /// Whether level `index`'s path is still taken to lead to it, `now`.
  bool trusted(std::size_t index, std::int64_t now) const;
  /// Since when what is opened below level `index` lies at its path.
  std::int64_t trusted_below(std::size_t index, std::int64_t now) const;
  /// Opens `level` below `parent_fd` and checks it: -1 with errno when not.
  /// Its path is trusted from `since`.
  int open_checked(int parent_fd, Level& level, std::int64_t since, std::optional<DirState>* opened_now);
  /// Opens level `index` below the open level `open` in as few steps as
  /// the kernel's limit on a path allows: -1 when that cannot be done so,
  /// with errno EINVAL when only level by level can tell why.
  int open_through(std::size_t open, std::size_t index, std::optional<DirState>* opened_now);
  /// Gives the anchor back its level when the chain is at or below its
  /// path again.
  void restore_anchor();
  static std::size_t checkpoint_stride(std::size_t size);
  void trim_open_levels();

  std::vector<Level> levels_;
  std::size_t anchor_ = 0;  // the anchor's level; 0, the root, when none
  std::vector<std::string> anchor_names_;  // its path, one name per level
  EntryId anchor_id_;
  UniqueFd parked_anchor_;  // its descriptor while the chain is elsewhere
  HandOver hand_over_;
  WorkingDir working_dir_ = WorkingDir::kOk;
  std::string scratch_;
};

}  // namespace tallex
