#pragma once
// The set-up of the tests of a phone driving the Android device: the fake adb, the relay, the
// window's session online with the phone's device bridge on it, and one phone that has proved
// the device password.
#include "remote/phone_device.h"
#include "tests/device/fake_device.h"
#include "tests/remote/phone_relay_fixture.h"

namespace hd::test {

class PhoneDeviceFixture : public PhoneRelayFixture {
  protected:
    std::unique_ptr<remote::PhoneDevice> device_;
    std::unique_ptr<FakeAdb> fake_;
    std::unique_ptr<ScriptedPhone> phone_;

    // After the test has given the fake adb its devices (`fake_`): the relay, the session online
    // with the device bridge, and `phone_`.
    bool go_online_with_device() {
        if (!start_relay()) return false;
        session_ = std::make_unique<remote::RemoteSession>();
        device_ = std::make_unique<remote::PhoneDevice>(session_.get());
        if (!go_online()) return false;
        phone_ = unlocked_phone();
        return phone_ != nullptr;
    }
    // The phone, the bridge, the session and the relay; the fake adb stays for the test to end.
    void stop_device() {
        phone_.reset();
        device_.reset();
        stop_relay();
    }
};

} // namespace hd::test
