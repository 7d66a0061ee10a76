// Who holds the engine's replication layer: logic's requests reach it through here. The engine controller
// installs itself while it exists.
#pragma once

class HKReplicationLayer;

class HKReplicationHost
{
public:
    // The layer, or null before the first request.
    virtual HKReplicationLayer* GetReplicationLayer() const = 0;
    // Creates the layer with this base port and retry mode; later requests change nothing.
    virtual void GenerateReplicationLayer(int port, int retryMode) = 0;

    static void Install(HKReplicationHost* host) { spHost = host; }
    static HKReplicationHost* Get() { return spHost; }

protected:
    ~HKReplicationHost() = default;

private:
    static HKReplicationHost* spHost;
};
