#pragma once
// The device's location service. There is no receiver here: Start and Stop are recorded
// (with the accuracy and distance asked for) so that callers can be checked.

#include <atomic>

namespace Engine {

class LocationService {
public:
    static constexpr float DefaultDesiredAccuracyInMeters = 10.0f;
    static constexpr float DefaultUpdateDistanceInMeters = 10.0f;

    static void Start(float desiredAccuracyInMeters = DefaultDesiredAccuracyInMeters,
                      float updateDistanceInMeters = DefaultUpdateDistanceInMeters);
    static void Stop();

    static bool isRunning();
    static int startCount();
    static float lastDesiredAccuracy();
    static float lastUpdateDistance();
    static void ResetForTests();
};

} // namespace Engine
