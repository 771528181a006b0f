// The device store: the output devices that exist. It owns the plug-in host, the table of
// device types that the installed plug-ins drive, the table of pseudo devices (the names a
// device definition selects output by), the configuration blob of the current device, and
// the device folder "sw\Device.~zm\" below the program folder, which holds every device file.
//
// The pseudo-device file "PseudoDev.~zm" (little-endian, int32 fields):
//   version 1001, record count, then per record: name, device type, address (each an int32
//   byte length and the bytes, no terminating zero, at most 127 bytes) and the kind (2).
// A configuration blob file, named after the device definition (sanitised, no extension), is
// the plug-in's settings block byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/plugin_host.h"

namespace engine {

constexpr int32_t kPseudoDevVersion = 1001;
constexpr size_t kPseudoDevStringMax = 127;
constexpr const char kPseudoDevFileName[] = "PseudoDev.~zm";
// A blob file larger than this is not a settings block.
constexpr uint64_t kDeviceConfigMaxBytes = 64ull << 20;

// Kinds of pseudo devices and plug-in devices.
constexpr int32_t kDeviceOfPlugin = 1;      // offered by an installed plug-in itself
constexpr int32_t kDeviceOfOperator = 2;    // pseudo device defined by the operator
constexpr int32_t kPluginMultiDevice = 2;   // from a plug-in that lists several device types
constexpr int32_t kPluginSingleDevice = 1;  // the single device of a plug-in

struct PseudoDevEntry {
    std::string name;        // what device definitions select
    std::string deviceType;  // the plug-in device that output goes to
    std::string address;     // handed to CPluginHost::Attach as the device name
    int32_t kind = kDeviceOfOperator;
};

struct PluginDeviceEntry {
    std::string name;
    int32_t kind = kPluginSingleDevice;
};

// Reads the bytes of a pseudo-device file: 0, -2 (short header, a damaged record or a
// string of 128 bytes or more; the complete records before it are kept) or -3 (not version
// 1001).
int ReadPseudoDevFile(std::string_view bytes, std::vector<PseudoDevEntry>& out);
// The bytes of a pseudo-device file holding the operator-defined entries of `entries`;
// strings are cut to 127 bytes.
std::string WritePseudoDevFile(const std::vector<std::unique_ptr<PseudoDevEntry>>& entries);

// Replaces each of \ / : * ? " < > | by '_' and cuts the name to 127 bytes (never inside a
// character of the code page).
void SanitizeDeviceName(std::string& name);
// 1 when the name holds none of the nine characters (an empty name is valid), else 0.
int IsValidDeviceName(std::string_view name);

class CDeviceStore {
  public:
    CDeviceStore(std::string_view pluginFolder, int32_t checkVersion, int32_t advancedRaster);
    virtual ~CDeviceStore();
    CDeviceStore(const CDeviceStore&) = delete;
    CDeviceStore& operator=(const CDeviceStore&) = delete;

    // The device folder (program folder + "sw\Device.~zm\"), created when missing.
    static void GetDeviceDir(std::string& out);

    int RefreshPluginDevices();
    int LoadPseudoDevices();
    int SavePseudoDevices();

    int GetPseudoDevices(std::vector<std::string>& names) const;
    // The names of the plug-in devices of kind 2 (device types for operator pseudo devices).
    int GetPluginDevices(std::vector<std::string>& names) const;
    // 0 and the first entry of that name (ignoring case), or -1 and null.
    int FindPluginDevice(std::string_view name, PluginDeviceEntry** entry) const;
    int FindPseudoDevice(std::string_view name, PseudoDevEntry** entry) const;
    int RemovePseudoDevice(std::string_view name);
    // 1 updated, 0 added, -1 no memory.
    int SetPseudoDevice(std::string_view name, std::string_view deviceType,
                        std::string_view address, int32_t kind);
    // 1 already there, 0 added, -1 no memory.
    int AddPluginDevice(std::string_view name, int32_t kind);

    // The blob of a device definition: 1 loaded, 0 no blob file (the blob is then empty).
    int LoadDeviceConfig(std::string_view definitionName);
    // 1 written, 0 failed.
    int SaveDeviceConfig(std::string_view definitionName);
    // The path of a definition's blob file.
    static std::string DeviceConfigPath(std::string_view definitionName);

    CPluginHost* GetHost() const { return m_pHost.get(); }
    const std::vector<uint8_t>& GetConfig() const { return m_config; }
    void SetConfig(const uint8_t* data, size_t size) { m_config.assign(data, data + size); }
    const std::string& GetPseudoDevFilePath() const { return m_strPseudoDevFile; }
    const std::vector<std::unique_ptr<PseudoDevEntry>>& PseudoDevices() const {
        return m_pseudoDevices;
    }
    const std::vector<std::unique_ptr<PluginDeviceEntry>>& PluginDevices() const {
        return m_pluginDevices;
    }
    const std::list<std::string>& DeviceNames() const { return m_deviceNames; }

    // The job-open flag: set when the host's job start succeeded (by the job thread when a
    // job finds no open job, by device activation and the device setup), cleared when the job
    // is ended; device activation and the destructor end an open job. The attached flag: 1
    // while the current device's plug-in device is attached to the host. Either may be read
    // on one thread while another sets it.
    int32_t GetJobOpen() const { return m_bJobOpen.load(std::memory_order_acquire); }
    void SetJobOpen(int32_t open) { m_bJobOpen.store(open, std::memory_order_release); }
    int32_t GetAttached() const { return m_bAttached.load(std::memory_order_acquire); }
    void SetAttached(int32_t attached) { m_bAttached.store(attached, std::memory_order_release); }

    // What the last successful attach used; set by device activation and the device setup.
    std::string m_strAttachedName;
    std::string m_strAttachedType;
    std::string m_strAttachedAddress;

  private:
    std::vector<std::unique_ptr<PseudoDevEntry>> m_pseudoDevices;
    std::vector<std::unique_ptr<PluginDeviceEntry>> m_pluginDevices;
    std::string m_strPluginFolder;
    int32_t m_bCheckVersion = 0;
    std::unique_ptr<CPluginHost> m_pHost;
    std::list<std::string> m_deviceNames;
    int32_t m_bPluginDevicesListed = 0;
    std::atomic<int32_t> m_bJobOpen{0};
    std::vector<uint8_t> m_config;
    std::atomic<int32_t> m_bAttached{0};
    std::string m_strPseudoDevFile;
};

}  // namespace engine
