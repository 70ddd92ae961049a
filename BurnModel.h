#pragma once
// The application's one link to the host and to the burn engine.
#include <atomic>
#include <cstdint>

#include "platform/foundation/NSObject.h"
#include "platform/xpc/xpc.h"

class BurnModel : public foundation::NSObject {
public:
    BurnModel() = default;
    // Stops the engine first, whether or not a burn runs.
    ~BurnModel() override;

    // Takes the host port and the processor count. Call once, right after construction.
    BurnModel &init();

    // The host's processor count; 1 when the query fails.
    int32_t getNoOfCpus();

    // Hands the count to the engine unchanged; true when every burn worker started.
    bool startBurning(int32_t thread_count);
    void stopBurning();

    // One tick of the window controller's information thread; changes nothing.
    void updateCpuParams();
    void updateCpusUsage();

    // Folds one temperature message into avgTemp; an error object is logged.
    void tempReadCallback(xpc::xpc_object_t message);

    int32_t cpus() const { return _cpus.load(); }
    void setCpus(int32_t cpus) { _cpus.store(cpus); }
    float avgTemp() const { return _avgTemp.load(); }
    void setAvgTemp(float avgTemp) { _avgTemp.store(avgTemp); }
    uint32_t host() const { return _host.load(); }
    void setHost(uint32_t host) { _host.store(host); }

private:
    std::atomic<int32_t> _cpus{0};
    std::atomic<float> _avgTemp{0.0f};
    std::atomic<uint32_t> _host{0};
};
