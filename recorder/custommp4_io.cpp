#include "recorder/custommp4_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Moves the stream to the context's position unless it is there already (consecutive reads do not seek).
bool SeekStream(custommp4_handle* h, const char* who)
{
    const int64_t real = ftello(h->file);
    if (real == h->pos) return true;
    const int rc = fseeko(h->file, off_t(h->pos), SEEK_SET);
    if (rc == 0) return true;
    const int err = errno;
    std::printf("%s:fseek error=%d,errno=%d,errstr=%s\n", who, rc, err, std::strerror(err));
    std::printf("%s:right_pos=%ld,real_pos=%d\n", who, long(h->pos), int(ftello(h->file)));
    std::fflush(stdout);
    return false;
}

bool PositionReadable(int64_t pos) { return pos >= 0 && pos < kMaxFilePos; }

template <class T, uint32_t Size>
int ReadObject(custommp4_handle* h, T& o)
{
    uint8_t bytes[Size];
    if (!custommp4_read_data_direct(h, bytes, Size)) return 0;
    custommp4_decode(bytes, o);
    return 1;
}

template <class T, uint32_t Size>
void WriteObject(custommp4_handle* h, const T& o)
{
    uint8_t bytes[Size];
    custommp4_encode(o, bytes);
    custommp4_write_data(h, bytes, Size);
}

}  // namespace

int custommp4_read_data(custommp4_handle* h, void* buffer, uint32_t length)
{
    if (!PositionReadable(h->pos)) {
        std::printf("custommp4_read_data:file_pos=%ld\n", long(h->pos));
        std::fflush(stdout);
        return 0;
    }
    if (!SeekStream(h, "custommp4_read_data")) return 0;
    const size_t items = std::fread(buffer, length, 1, h->file);
    h->pos += length;
    h->bytes_read += length;
    return int(items);
}

int custommp4_read_data_direct(custommp4_handle* h, void* buffer, uint32_t length)
{
    if (!PositionReadable(h->pos)) {
        std::printf("custommp4_read_data:file_pos=%ld\n", long(h->pos));
        std::fflush(stdout);
        return 0;
    }
    // pread leaves the stream's offset and buffer alone; the next custommp4_read_data seeks if it must.
    const int fd = fileno(h->file);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, off_t(h->pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    h->pos += length;
    h->bytes_read += length;
    return done == length ? 1 : 0;
}

void custommp4_write_data(custommp4_handle* h, const void* data, uint32_t length)
{
    if (!PositionReadable(h->pos)) {
        std::printf("custommp4_write_data:file_pos=%ld\n", long(h->pos));
        std::fflush(stdout);
    }
    SeekStream(h, "custommp4_write_data");
    std::fwrite(data, length, 1, h->file);
    h->pos += length;
}

int64_t custommp4_get_pos(custommp4_handle* h) { return h->pos; }

int custommp4_set_pos(custommp4_handle* h, int64_t absolute_pos)
{
    h->pos = absolute_pos;
    return 1;
}

int custommp4_read_object(custommp4_handle* h, FilePropertiesObject& o) { return ReadObject<FilePropertiesObject, kFilePropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, VideoStreamPropertiesObject& o) { return ReadObject<VideoStreamPropertiesObject, kVideoStreamPropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, AudioStreamPropertiesObject& o) { return ReadObject<AudioStreamPropertiesObject, kAudioStreamPropertiesObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, SectTableObject& o) { return ReadObject<SectTableObject, kSectTableObjectSize>(h, o); }
int custommp4_read_object(custommp4_handle* h, mdatSegmentObject& o) { return ReadObject<mdatSegmentObject, kmdatSegmentObjectSize>(h, o); }

void custommp4_write_object(custommp4_handle* h, const FilePropertiesObject& o) { WriteObject<FilePropertiesObject, kFilePropertiesObjectSize>(h, o); }
void custommp4_write_object(custommp4_handle* h, const VideoStreamPropertiesObject& o) { WriteObject<VideoStreamPropertiesObject, kVideoStreamPropertiesObjectSize>(h, o); }
void custommp4_write_object(custommp4_handle* h, const AudioStreamPropertiesObject& o) { WriteObject<AudioStreamPropertiesObject, kAudioStreamPropertiesObjectSize>(h, o); }
void custommp4_write_object(custommp4_handle* h, const SectTableObject& o) { WriteObject<SectTableObject, kSectTableObjectSize>(h, o); }
void custommp4_write_object(custommp4_handle* h, const mdatSegmentObject& o) { WriteObject<mdatSegmentObject, kmdatSegmentObjectSize>(h, o); }
void custommp4_write_object(custommp4_handle* h, const VideoIndexEntry& e) { WriteObject<VideoIndexEntry, kVideoIndexEntrySize>(h, e); }
void custommp4_write_object(custommp4_handle* h, const AudioIndexEntry& e) { WriteObject<AudioIndexEntry, kAudioIndexEntrySize>(h, e); }

int custommp4_lock(custommp4_handle* h)
{
    h->mutex.lock();
    return 1;
}

int custommp4_unlock(custommp4_handle* h)
{
    h->mutex.unlock();
    return 1;
}

int custommp4_destroy(custommp4_handle* h)
{
    if (h == nullptr) return 1;
    if (h->file != nullptr) {
        const int rc = std::fclose(h->file);
        if (rc != 0) {
            const int err = errno;
            std::printf("custommp4_destroy:fclose error=%d,errno=%d,errstr=%s\n", rc, err, std::strerror(err));
            std::fflush(stdout);
        }
    }
    delete h;
    return 1;
}
