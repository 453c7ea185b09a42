// Named POSIX shared memory, mapped whole into the process: one process
// creates and writes it, others map it for reading.
//
//   auto memory = SharedMemory::Create("VequorTovraStatisticsBuffer", 0x10000, 0644);
//   auto view = SharedMemory::OpenReadOnly("VequorTovraStatisticsBuffer");
//
// - A name is one plain name (no '/', at most 250 bytes); it is machine-wide.
// - Create gives the object exactly the mode asked (the umask does not narrow
//   it) and reserves every byte at once, so a full memory file system fails
//   the Create instead of a later write. An object of the name that this user
//   left behind is replaced; one that belongs to another user makes Create
//   fail (EEXIST), so nobody else can hand the creator memory they can write.
// - The creator's object loses its name when the creator's SharedMemory goes,
//   unless the name has meanwhile been given to another object. Mappings that
//   readers hold stay valid until they unmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tovra {

class SharedMemory {
 public:
  // Null on failure with errno set (EINVAL for a bad name or a size of 0).
  static std::unique_ptr<SharedMemory> Create(const std::string& name, std::uint64_t size, mode_t mode);
  // Maps an existing object for reading only; null on failure.
  static std::unique_ptr<SharedMemory> OpenReadOnly(const std::string& name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Writable only for the creator.
  std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  SharedMemory(std::string path, std::uint8_t* data, std::uint64_t size, bool owner, dev_t dev, ino_t ino);

  std::string path_;  // the name as shm_open takes it, with its leading '/'
  std::uint8_t* data_;
  std::uint64_t size_;
  bool owner_;
  dev_t dev_;
  ino_t ino_;
};

}  // namespace tovra
