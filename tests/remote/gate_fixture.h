#pragma once
// A phone gate on its own, for the tests of challenges, proofs and guessing: every frame it
// sends is recorded, and its clock is the test's to move.
#include "base/json_io.h"
#include "remote/phone_gate.h"

#include <QList>
#include <QString>

namespace hd::test {

// One frame the gate sent, and to which phone.
struct SentFrame {
    QString client;
    Json frame;
};

struct GateFixture {
    QList<SentFrame> sent;
    qint64 now = 1'000'000;
    remote::PhoneGate gate{[this](const QString& c, const Json& f) {
                               sent << SentFrame{c, f};
                           },
                           [this] { return now; }};

    // The frames sent to `client`, only those of `type` when one is given ("authneed", ...).
    QList<Json> to(const QString& client, const QString& type = {}) const {
        QList<Json> out;
        for (const SentFrame& s : sent)
            if (s.client == client &&
                (type.isEmpty() || QString::fromStdString(s.frame.value("t", "")) == type))
                out << s.frame;
        return out;
    }
};

} // namespace hd::test
