// A volume that reads at the speed of a recorder's memory card, for benchmarks that read a record "from the
// medium": an ext4 file system on a loop device, whose reads by this process the block I/O controller holds
// to a set rate (cgroup v1 blkio throttle, or cgroup v2 io.max where the io controller is already enabled).
// The loop device reads ahead 128 KiB, as a card reader does. This needs root, loop devices and one of the
// two controllers; where the machine cannot give them, Ready() is false and Why() says what was missing.
// The process stays in the throttled group until the volume is destroyed (only the loop device is held).
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench_card {

class CardSpeedVolume {
public:
    CardSpeedVolume(uint64_t capacityBytes, uint64_t readBytesPerSecond)
    {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            why_ = "not root";
            return;
        }
        dir_ = (fs::temp_directory_path() / ("kalvo_card_" + std::to_string(::getpid()))).string();
        std::error_code ec;
        fs::create_directories(dir_ + "/mnt", ec);
        const std::string image = dir_ + "/card.img";
        if (ec || !std::ofstream(image) || ::truncate(image.c_str(), off_t(capacityBytes)) != 0) {
            why_ = "cannot make the image file";
            return;
        }
        loop_ = CommandOutput("losetup --find --show '" + image + "' 2>/dev/null");
        if (loop_.rfind("/dev/loop", 0) != 0) {
            why_ = "no loop device";
            loop_.clear();
            return;
        }
        if (std::system(("mkfs.ext4 -q -F " + loop_ + " >/dev/null 2>&1").c_str()) != 0) {
            why_ = "mkfs.ext4 failed";
            return;
        }
        if (::mount(loop_.c_str(), (dir_ + "/mnt").c_str(), "ext4", 0, nullptr) != 0) {
            why_ = "cannot mount the loop device";
            return;
        }
        mounted_ = true;
        const std::string block = "/sys/block/" + fs::path(loop_).filename().string();
        WriteText(block + "/queue/read_ahead_kb", "128");
        const std::string device = ReadLine(block + "/dev");  // "major:minor"
        if (device.empty() || !Throttle(device, readBytesPerSecond)) {
            if (why_.empty()) why_ = "no block I/O controller to hold the rate";
            return;
        }
        ready_ = true;
    }

    ~CardSpeedVolume()
    {
        if (!group_.empty()) {
            WriteText(homeGroup_ + "/cgroup.procs", std::to_string(::getpid()));
            ::rmdir(group_.c_str());
        }
        if (mounted_) ::umount((dir_ + "/mnt").c_str());
        if (!loop_.empty()) std::system(("losetup -d " + loop_ + " 2>/dev/null").c_str());
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    CardSpeedVolume(const CardSpeedVolume&) = delete;
    CardSpeedVolume& operator=(const CardSpeedVolume&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    // The folder on the volume.
    std::string Dir() const { return dir_ + "/mnt"; }

private:
    static std::string CommandOutput(const std::string& command)
    {
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char line[256];
            if (std::fgets(line, sizeof line, p) != nullptr) out = line;
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    static std::string ReadLine(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    static bool WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path);
        out << text << std::flush;
        return bool(out);
    }

    // A group of its own for this process with the read rate on `device`, in whichever hierarchy has one.
    bool Throttle(const std::string& device, uint64_t bytesPerSecond)
    {
        const std::string pid = std::to_string(::getpid());
        const std::string name = "kalvo_card_" + pid;
        const std::string v1 = "/sys/fs/cgroup/blkio";
        if (std::filesystem::exists(v1 + "/blkio.throttle.read_bps_device")) {
            const std::string home = OwnGroup(":blkio:");
            if (home.empty()) return false;
            homeGroup_ = v1 + (home == "/" ? "" : home);
            return Join(homeGroup_ + "/" + name, "blkio.throttle.read_bps_device",
                        device + " " + std::to_string(bytesPerSecond), pid);
        }
        const std::string v2 = "/sys/fs/cgroup";
        const std::string home = OwnGroup("0::");
        if (!home.empty() && ReadLine(v2 + "/cgroup.subtree_control").find("io") != std::string::npos) {
            homeGroup_ = v2 + (home == "/" ? "" : home);
            return Join(v2 + "/" + name, "io.max", device + " rbps=" + std::to_string(bytesPerSecond), pid);
        }
        return false;
    }

    // Our place in a hierarchy, to come back to: the path after `tag` on its line of /proc/self/cgroup
    // ("N:blkio:/path" for v1 with tag ":blkio:", "0::/path" for v2 with tag "0::" at the line's start).
    static std::string OwnGroup(const std::string& tag)
    {
        std::ifstream self("/proc/self/cgroup");
        std::string line;
        const bool atStart = tag.front() != ':';
        while (std::getline(self, line)) {
            const size_t at = atStart ? (line.rfind(tag, 0) == 0 ? 0 : std::string::npos) : line.find(tag);
            if (at != std::string::npos) return line.substr(at + tag.size());
        }
        return {};
    }

    bool Join(const std::string& group, const std::string& limitFile, const std::string& limit, const std::string& pid)
    {
        if (::mkdir(group.c_str(), 0755) != 0) return false;
        group_ = group;
        if (!WriteText(group + "/" + limitFile, limit)) {
            why_ = "the controller refused the rate";
            return false;
        }
        return WriteText(group + "/cgroup.procs", pid);
    }

    std::string dir_, loop_, group_, homeGroup_, why_;
    bool mounted_ = false, ready_ = false;
};

}  // namespace bench_card
