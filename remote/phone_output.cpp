/*
 * Carries a terminal's output bytes from the tap callback to whoever calls take. The callback and
 * take share one mutex-guarded buffer, while the told flag lets a single queued pending signal
 * stand for many pieces. take empties that buffer, holds back an unfinished UTF-8 character for
 * its next call, and after an overflow hands out no bytes, only the mark.
 */
#include "remote/phone_output.h"

#include "remote/out_frame.h"
#include "terminal/output_taps.h"
#include "terminal/terminal.h"

namespace hd::remote {

PhoneOutput::PhoneOutput(Terminal* terminal, const QString& id, QObject* parent)
    : QObject(parent), id_(id), terminal_(terminal) {
    if (!terminal) return;
    QPointer<PhoneOutput> self(this);
    tap_ = add_output_tap(*terminal, [buffer = buffer_, self](std::string_view bytes) {
        {
            std::lock_guard<std::mutex> lock(buffer->mutex);
            // With 1,048,000 bytes gathered, a piece of 1,000 would pass the limit of 1,048,576,
            // so that piece and all before it go.
            if (buffer->bytes.size() + qsizetype(bytes.size()) > MAX_PENDING) {
                buffer->bytes.clear();
                buffer->overflowed = true;
            } else {
                buffer->bytes.append(bytes.data(), qsizetype(bytes.size()));
            }
        }
        // One wake-up per take, however many pieces come meanwhile.
        if (!buffer->told.exchange(true))
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) emit self->pending();
                },
                Qt::QueuedConnection);
    });
}

PhoneOutput::~PhoneOutput() {
    if (terminal_ && tap_) remove_output_tap(*terminal_, tap_);
}

bool PhoneOutput::has_pending() const {
    std::lock_guard<std::mutex> lock(buffer_->mutex);
    // carry_ is not counted: part of a character alone gives a reader nothing to send.
    return !buffer_->bytes.isEmpty() || buffer_->overflowed;
}

PhoneOutput::Taken PhoneOutput::take() {
    Taken out;
    {
        std::lock_guard<std::mutex> lock(buffer_->mutex);
        out.bytes.swap(buffer_->bytes);
        out.overflowed = buffer_->overflowed;
        buffer_->overflowed = false;
        // Cleared once the buffer is emptied: a piece appended after this take finds told false
        // and posts a new wake-up.
        buffer_->told.store(false);
    }
    if (out.overflowed) {
        // The screen replaces what was lost, cut characters included.
        carry_.clear();
        out.bytes.clear();
        return out;
    }
    if (!carry_.isEmpty()) {
        out.bytes.prepend(carry_);
        carry_.clear();
    }
    const std::size_t whole =
        whole_utf8_prefix(std::string_view(out.bytes.constData(), std::size_t(out.bytes.size())));
    if (whole < std::size_t(out.bytes.size())) {
        carry_ = out.bytes.mid(qsizetype(whole));
        out.bytes.truncate(qsizetype(whole));
    }
    return out;
}

} // namespace hd::remote
