/*
 * Emulates the Linux usbfs ioctls of one board on a umockdev test bed, so that real libusb can
 * drive a simulated UsbDevice. The ioctl handler sends bulk URBs to the device's asynchronous
 * transfers, answers control URBs at once, and queues each finished URB until its client reaps it.
 * State keeps all bookkeeping under one mutex: IN URBs wait in a queue and go to the device one at
 * a time, one bulk OUT at most is at the device, and held clients have their endings parked until
 * released. The first plug writes the device record into the test bed; later plugs reconfigure and
 * send an add uevent, and unplug fails waiting IN URBs with ENODEV.
 */
#include "sim/usbfs/usbfs_board.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sync/thread_priority.h"
#include "sim/usb/descriptors.h"
#include "sim/usb/usb_device.h"

namespace sim {

namespace {

// Size of the setup packet that starts a control URB's buffer, ahead of its data stage.
constexpr std::size_t kSetupBytes = 8;

// Gives the negative errno that usbfs writes into urb->status; Error and any status not listed
// become -EPROTO.
int urb_status(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok:
        return 0;
    case UsbStatus::Stall:
        return -EPIPE;
    case UsbStatus::Cancelled:
        return -ENOENT;
    case UsbStatus::NoDevice:
        return -ENODEV;
    case UsbStatus::BadRequest:
        return -EINVAL;
    case UsbStatus::Error:
        break;
    }
    return -EPROTO;
}

// Two lowercase hex digits per byte with no separators, e.g. {0x12, 0x01} gives "1201"; this is
// the form of the descriptors attribute in the test bed record.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

} // namespace

// One URB from submit to reap. The umockdev data objects are touched only
// on the test bed's ioctl thread; the simulated device's completions only
// fill in status, length and bytes.
struct Urb {
    UMockdevIoctlData* data = nullptr;   // the client's struct usbdevfs_urb (referenced)
    UMockdevIoctlData* buffer = nullptr; // its buffer, a child of data
    UMockdevIoctlClient* client = nullptr;
    // The URB's address in the client's memory; discard matches on it, since the client names a
    // URB only by this pointer.
    unsigned long client_addr = 0;
    unsigned char type = 0;
    uint8_t endpoint = 0;
    int length = 0;
    bool done = false;
    bool released = false; // held, then let go: counted until reaped
    int status = 0;
    // Written back as actual_length on reap; for a host-to-device control URB it can be nonzero
    // while in_bytes is empty.
    int actual = 0;
    // Copied into the client's buffer on reap; for a control URB they land after the setup packet.
    std::vector<uint8_t> in_bytes;
};
using UrbPtr = std::shared_ptr<Urb>;

// The root comes as a GLib-allocated string, so it is copied and then freed with g_free.
std::string test_bed_root(UMockdevTestbed* bed) {
    gchar* root = umockdev_testbed_get_root_dir(bed);
    std::string path = root;
    g_free(root);
    return path;
}

// One test bed for the process: it is the process's /sys and /dev, so
// every board lives in it.
UMockdevTestbed* test_bed() {
    // A function-local static, so the bed is made on the first call only and lives until the
    // process ends.
    static UMockdevTestbed* bed = umockdev_testbed_new();
    return bed;
}

struct UsbfsBoard::State {
    UsbDevice& usb;
    int address;
    UsbLayout layout;
    UMockdevTestbed* bed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    std::string syspath;
    bool added = false;

    // Guards every field below; the device's completions, the ioctl thread and the test thread all
    // take it.
    mutable std::mutex lock;
    bool present = false;
    // The client holding the interface claim; null when unclaimed or after unplug.
    UMockdevIoctlClient* claimed_by = nullptr;
    std::deque<UrbPtr> in_waiting; // IN URBs not yet at the device
    // At most one IN and one OUT URB sit at the device; completions clear a slot only when it
    // still holds their own URB.
    UrbPtr in_at_device, out_at_device;
    // Finished URBs in the order they ended; reap takes the first one belonging to the asking
    // client.
    std::deque<UrbPtr> completed;
    uint64_t submitted = 0, reaped = 0;
    // Clients whose URBs end into `held` rather than `completed`.
    std::set<UMockdevIoctlClient*> holding;
    std::deque<UrbPtr> held;
    // URBs let go by release_urb_endings and not yet reaped or dropped; tests wait for it to reach
    // zero.
    std::size_t released_unreaped = 0;

    State(UsbDevice& device, int addr, UsbLayout kind) : usb(device), address(addr), layout(kind) {}

    // Address 5, for example, gives "/dev/bus/usb/001/005".
    std::string devnode() const {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
        return node;
    }

    // Records the outcome, then parks the URB in held when its client is being held, otherwise in
    // completed where reap finds it.
    void finish(const UrbPtr& urb, int status, int actual, std::vector<uint8_t> bytes) {
        // lock held
        urb->done = true;
        urb->status = status;
        urb->actual = actual;
        urb->in_bytes = std::move(bytes);
        (holding.count(urb->client) != 0 ? held : completed).push_back(urb);
    }

    // Hands the next waiting IN URB to the device, which takes one at a time.
    void pump_in() {
        // The lock is never held across submit_in, because the completion takes the same lock and
        // calls pump_in again.
        while (true) {
            UrbPtr urb;
            {
                std::lock_guard guard(lock);
                if (in_at_device || in_waiting.empty()) {
                    return;
                }
                urb = in_waiting.front();
                in_waiting.pop_front();
                in_at_device = urb;
            }
            const UsbStatus refused =
                usb.submit_in(urb->endpoint, static_cast<std::size_t>(urb->length),
                              [this, urb](UsbStatus status, std::vector<uint8_t> bytes) {
                                  {
                                      std::lock_guard guard(lock);
                                      // Compare before clearing, so a completion never frees the
                                      // slot of another URB.
                                      if (in_at_device == urb) {
                                          in_at_device = nullptr;
                                      }
                                      const int n = static_cast<int>(bytes.size());
                                      finish(urb, urb_status(status), n, std::move(bytes));
                                  }
                                  // Outside the lock: the next waiting URB goes to the device only
                                  // once this one has ended, keeping one IN at the device.
                                  pump_in();
                              });
            if (refused == UsbStatus::Ok) {
                return;
            }
            // The device refused at once, so the URB ends with that status and no bytes, and the
            // loop offers the next waiting one.
            std::lock_guard guard(lock);
            in_at_device = nullptr;
            finish(urb, urb_status(refused), 0, {});
        }
    }

    // Returns 0 or a positive errno, which on_ioctl reports as a -1 result. The reference on data
    // taken here lasts until the URB is reaped, dropped on vanish, or refused below.
    int submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (data == nullptr) {
            return EFAULT;
        }
        auto* raw = reinterpret_cast<usbdevfs_urb*>(data->data);
        auto urb = std::make_shared<Urb>();
        urb->data = data;
        urb->client = client;
        urb->client_addr = data->client_addr;
        urb->type = raw->type;
        urb->endpoint = raw->endpoint;
        urb->length = raw->buffer_length;
        if (raw->buffer_length > 0) {
            // Owned by `data` from here on.
            urb->buffer =
                umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(raw->buffer_length), nullptr);
            if (urb->buffer != nullptr) {
                umockdev_ioctl_data_unref(urb->buffer);
            }
        }
        {
            std::lock_guard guard(lock);
            // After unplug a submission fails with ENODEV before it is counted in submitted.
            if (!present) {
                umockdev_ioctl_data_unref(data);
                return ENODEV;
            }
            ++submitted;
        }
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            return submit_control(urb);
        }
        // Only bulk and control URBs are taken; a bulk URB with a length whose buffer could not be
        // resolved is refused.
        if (urb->type != USBDEVFS_URB_TYPE_BULK || (urb->length > 0 && urb->buffer == nullptr)) {
            umockdev_ioctl_data_unref(data);
            return EINVAL;
        }
        // Bit 0x80 of the endpoint address marks IN, e.g. 0x82. The ioctl returns at once, and the
        // ending comes through reap.
        if (urb->endpoint & 0x80) {
            {
                std::lock_guard guard(lock);
                in_waiting.push_back(urb);
            }
            pump_in();
            return 0;
        }
        {
            std::lock_guard guard(lock);
            if (out_at_device) {
                umockdev_ioctl_data_unref(data);
                return EBUSY; // one bulk OUT at a time, as the driver sends them
            }
            out_at_device = urb;
        }
        // A zero-length OUT passes a null pointer with length 0.
        const auto* bytes = urb->length > 0 ? urb->buffer->data : nullptr;
        const UsbStatus refused =
            usb.submit_out(urb->endpoint, bytes, static_cast<std::size_t>(urb->length),
                           [this, urb](UsbStatus status, std::size_t sent) {
                               std::lock_guard guard(lock);
                               if (out_at_device == urb) {
                                   out_at_device = nullptr;
                               }
                               finish(urb, urb_status(status), static_cast<int>(sent), {});
                           });
        // A refusal ends the URB at once, yet the submit ioctl still succeeds; the client learns
        // the status when it reaps.
        if (refused != UsbStatus::Ok) {
            std::lock_guard guard(lock);
            out_at_device = nullptr;
            finish(urb, urb_status(refused), 0, {});
        }
        return 0;
    }

    // Control transfers are answered at once: the simulated device's
    // control requests are synchronous.
    int submit_control(const UrbPtr& urb) {
        // A control URB needs at least the 8 setup bytes; exactly 8 means there is no data stage.
        if (urb->buffer == nullptr || urb->length < static_cast<int>(kSetupBytes)) {
            umockdev_ioctl_data_unref(urb->data);
            return EINVAL;
        }
        const uint8_t* s = urb->buffer->data;
        // Fields are little-endian: bytes 2-3 value, 4-5 index, 6-7 length. {0x00, 9, 1, 0, 0, 0,
        // 0, 0}, for example, is SET_CONFIGURATION with value 1.
        SetupPacket setup{s[0], s[1], static_cast<uint16_t>(s[2] | s[3] << 8),
                          static_cast<uint16_t>(s[4] | s[5] << 8),
                          static_cast<uint16_t>(s[6] | s[7] << 8)};
        // The buffer past the setup packet is copied in, so reply serves both as OUT data and as
        // the IN destination.
        std::vector<uint8_t> reply(static_cast<std::size_t>(urb->length) - kSetupBytes);
        std::copy(s + kSetupBytes, s + urb->length, reply.begin());
        std::size_t n = 0;
        const UsbStatus status = usb.control(setup, reply.data(), &n);
        // For a host-to-device request (bit 0x80 clear), nothing is copied back, though n still
        // becomes actual_length.
        reply.resize(setup.request_type & 0x80 ? n : 0);
        std::lock_guard guard(lock);
        finish(urb, urb_status(status), static_cast<int>(n), std::move(reply));
        return 0;
    }

    // Hands a finished URB of this client back: writes its status, length
    // and bytes into the client's memory as the reap completes.
    int reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // REAPURB and REAPURBNDELAY both come here and neither blocks: EAGAIN when this client has
        // nothing finished, ENODEV once the board is absent and nothing is left.
        UrbPtr urb;
        {
            std::lock_guard guard(lock);
            for (auto it = completed.begin(); it != completed.end(); ++it) {
                if ((*it)->client == client) {
                    urb = *it;
                    completed.erase(it);
                    break;
                }
            }
            if (!urb) {
                return present ? EAGAIN : ENODEV;
            }
            if (urb->released) {
                --released_unreaped;
            }
            ++reaped;
        }
        // Status, length and bytes go into the resolved copies of the client's URB and buffer.
        auto* raw = reinterpret_cast<usbdevfs_urb*>(urb->data->data);
        raw->status = urb->status;
        raw->actual_length = urb->actual;
        if (!urb->in_bytes.empty() && urb->buffer != nullptr) {
            // For a control URB of length 26, for example, bytes land at offset 8 with room for
            // 18, and longer in_bytes are cut to fit.
            const std::size_t offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? kSetupBytes : 0;
            const std::size_t room = static_cast<std::size_t>(urb->length) - offset;
            std::memcpy(urb->buffer->data + offset, urb->in_bytes.data(),
                        std::min(room, urb->in_bytes.size()));
        }
        // The reap argument is where the client gets its URB pointer; set_ptr stores there the
        // client's own address of the URB.
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (pointer == nullptr) {
            umockdev_ioctl_data_unref(urb->data);
            return EFAULT;
        }
        umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
        umockdev_ioctl_data_unref(pointer);
        // Drops the reference taken at submit; the URB is handed back and leaves this object's
        // keeping.
        umockdev_ioctl_data_unref(urb->data);
        return 0;
    }

    int discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // The argument carries the URB's client address, matched against client_addr.
        const auto addr = *reinterpret_cast<unsigned long*>(arg->data);
        bool at_device_in = false, at_device_out = false;
        {
            std::lock_guard guard(lock);
            if (!present) {
                return ENODEV; // as usbfs after a disconnect: the URB is reaped as it ends
            }
            // A URB still waiting never reached the device, so it ends here at once as -ENOENT.
            for (auto it = in_waiting.begin(); it != in_waiting.end(); ++it) {
                if ((*it)->client == client && (*it)->client_addr == addr) {
                    UrbPtr urb = *it;
                    in_waiting.erase(it);
                    finish(urb, -ENOENT, 0, {});
                    return 0;
                }
            }
            at_device_in = in_at_device && in_at_device->client_addr == addr;
            at_device_out = out_at_device && out_at_device->client_addr == addr;
        }
        // The device completes it as cancelled (from this call).
        if (at_device_in) {
            usb.cancel_in();
            return 0;
        }
        if (at_device_out) {
            usb.cancel_out();
            return 0;
        }
        return EINVAL; // finished already: it is reaped as it ended
    }

    // Returns 0 or a positive errno; requests not listed in either switch get ENOTTY.
    int handle(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
            if (caps == nullptr) {
                return EFAULT;
            }
            *reinterpret_cast<uint32_t*>(caps->data) =
                USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            umockdev_ioctl_data_unref(caps);
            return 0;
        }
        case USBDEVFS_SUBMITURB:
            return submit(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return reap(client, arg);
        case USBDEVFS_DISCARDURB:
            return discard(client, arg);
        default:
            // Capabilities, submit, reap and discard answer here whether or not the board is
            // present; each request below fails with ENODEV after unplug.
            break;
        }
        {
            std::lock_guard guard(lock);
            if (!present) {
                return ENODEV;
            }
        }
        switch (request) {
        case USBDEVFS_CLAIMINTERFACE: {
            // Another program's claim (another client of the node) makes
            // the interface busy, as usbfs does.
            std::lock_guard guard(lock);
            if (claimed_by != nullptr && claimed_by != client) {
                return EBUSY;
            }
            claimed_by = client;
            return 0;
        }
        case USBDEVFS_RELEASEINTERFACE: {
            std::lock_guard guard(lock);
            if (claimed_by == client) {
                claimed_by = nullptr;
            }
            return 0;
        }
        case USBDEVFS_CLEAR_HALT: {
            UMockdevIoctlData* ep = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            if (ep == nullptr) {
                return EFAULT;
            }
            // The argument is the endpoint address, such as 0x82; a failed pipe reset is reported
            // as EPIPE.
            const auto endpoint = static_cast<uint8_t>(*reinterpret_cast<unsigned*>(ep->data));
            umockdev_ioctl_data_unref(ep);
            return usb.reset_pipe(endpoint) == UsbStatus::Ok ? 0 : EPIPE;
        }
        case USBDEVFS_RESET:
            return usb.cycle_port() == UsbStatus::Ok ? 0 : EIO;
        case USBDEVFS_SETCONFIGURATION: {
            UMockdevIoctlData* value =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
            if (value == nullptr) {
                return EFAULT;
            }
            const auto configuration = *reinterpret_cast<unsigned*>(value->data);
            umockdev_ioctl_data_unref(value);
            return configure(static_cast<uint16_t>(configuration)) ? 0 : EIO;
        }
        // Accepted and ignored.
        case USBDEVFS_RESETEP:
            return 0;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            return ENODATA; // no kernel driver is bound to the board
        default:
            return ENOTTY;
        }
    }

    // Sends a standard SET_CONFIGURATION (request 9, host-to-device) through the device's control
    // path.
    bool configure(uint16_t configuration) {
        std::size_t n = 0;
        return usb.control({0x00, 9, configuration, 0, 0}, nullptr, &n) == UsbStatus::Ok;
    }

    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        // This thread stands for the kernel's usbfs, whose completions no
        // user process holds back: it runs above them, as the simulated
        // bus's frames do.
        static thread_local const bool raised =
            priority::RaiseCurrentThread(priority::ThreadRank::Hardware) || true;
        (void)raised;
        const int error = static_cast<State*>(self)->handle(client);
        // A failing ioctl returns -1 to the client with errno set to the error.
        umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
        return TRUE;
    }

    // A program that closed the node, or ended, lets its claim go; its
    // URBs are dropped.
    static void on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        // Drops the client's finished and held URBs along with their references; its URBs still
        // waiting or at the device are left where they are.
        auto* state = static_cast<State*>(self);
        std::lock_guard guard(state->lock);
        if (state->claimed_by == client) {
            state->claimed_by = nullptr;
        }
        for (auto* urbs : {&state->completed, &state->held}) {
            std::erase_if(*urbs, [state, client](const UrbPtr& urb) {
                if (urb->client != client) {
                    return false;
                }
                if (urb->released) {
                    --state->released_unreaped;
                }
                umockdev_ioctl_data_unref(urb->data);
                return true;
            });
        }
        state->holding.erase(client);
    }
};

// The emulated ioctls work only when umockdev's preload library is in LD_PRELOAD.
bool UsbfsBoard::Available() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

std::string UsbfsBoard::UnavailableReason() {
    if (Available()) {
        return {};
    }
#if defined(__SANITIZE_THREAD__)
    return "umockdev's preload library cannot run beside ThreadSanitizer's runtime; the normal "
           "and AddressSanitizer rounds run these tests";
#else
    return "not under umockdev's preload library: run it through ctest, or with "
           "LD_PRELOAD=libumockdev-preload.so.0";
#endif
}

// The handler is connected here, but it is attached to the node only on the first plug.
UsbfsBoard::UsbfsBoard(UsbDevice& usb, int address, UsbLayout layout)
    : state_(std::make_unique<State>(usb, address, layout)) {
    state_->bed = test_bed();
    state_->handler = umockdev_ioctl_base_new();
    g_signal_connect(state_->handler, "handle-ioctl", G_CALLBACK(State::on_ioctl), state_.get());
    g_signal_connect(state_->handler, "client-vanished", G_CALLBACK(State::on_vanished),
                     state_.get());
}

UsbfsBoard::~UsbfsBoard() {
    if (state_->added) {
        unplug();
    }
    // The node is detached even when the board was never plugged.
    umockdev_testbed_detach_ioctl(state_->bed, state_->devnode().c_str(), nullptr);
    g_object_unref(state_->handler);
}

std::string UsbfsBoard::node() const {
    return state_->devnode();
}

void UsbfsBoard::plug() {
    State& s = *state_;
    if (!s.added) {
        // The ioctl handler first, so that the node answers from the moment
        // the device is seen.
        umockdev_testbed_attach_ioctl(s.bed, s.devnode().c_str(), s.handler, nullptr);
        // The device descriptor (type 1) followed by the configuration descriptor (type 2), as the
        // descriptors attribute holds them.
        std::vector<uint8_t> descriptors = UsbDescriptor(s.layout, 1, 0);
        const std::vector<uint8_t> configuration = UsbDescriptor(s.layout, 2, 0);
        descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
        char address[8];
        std::snprintf(address, sizeof address, "%03d", s.address);
        const std::string node = s.devnode().substr(5); // without "/dev/"
        // Address 5, for example, gives "/sys/devices/pci0000:00/usb1/1-5"; the P: line below
        // drops the leading "/sys".
        s.syspath = "/sys/devices/pci0000:00/usb1/1-" + std::to_string(s.address);
        // A umockdev record: P path, N node, E properties, A attributes, H binary attributes. The
        // escaped "\\n" ends each attribute's file contents with a newline.
        const std::string record = "P: " + s.syspath.substr(4) +
                                   "\n"
                                   "N: " +
                                   node +
                                   "\n"
                                   "E: SUBSYSTEM=usb\n"
                                   "E: DEVTYPE=usb_device\n"
                                   "E: BUSNUM=001\n"
                                   "E: DEVNUM=" +
                                   address +
                                   "\n"
                                   "E: DEVNAME=" +
                                   s.devnode() +
                                   "\n"
                                   "A: busnum=1\\n\n"
                                   "A: devnum=" +
                                   std::to_string(s.address) +
                                   "\\n\n"
                                   "A: bConfigurationValue=1\\n\n"
                                   "A: speed=12\\n\n"
                                   "H: descriptors=" +
                                   hex(descriptors) + "\n";
        // Configured and present before the record is added, so the node answers and reports
        // configuration 1 from the moment the device can be seen.
        s.configure(1); // Linux configures a device as it enumerates it
        {
            std::lock_guard guard(s.lock);
            s.present = true;
        }
        umockdev_testbed_add_from_string(s.bed, record.c_str(), nullptr);
        s.added = true;
        return;
    }
    // Later plugs keep the record: the board is configured and present again, and then an add
    // uevent tells watchers.
    plug_quietly();
    announce();
}

void UsbfsBoard::plug_quietly() {
    // Linux configures a device as it enumerates it.
    state_->configure(1);
    std::lock_guard guard(state_->lock);
    state_->present = true;
}

void UsbfsBoard::announce() {
    umockdev_testbed_uevent(state_->bed, state_->syspath.c_str(), "add");
}

void UsbfsBoard::unplug() {
    State& s = *state_;
    if (!unplug_quietly_if_present()) {
        return;
    }
    umockdev_testbed_uevent(s.bed, s.syspath.c_str(), "remove");
}

void UsbfsBoard::unplug_quietly() {
    unplug_quietly_if_present();
}

// Returns false when the board is already absent, so unplug sends no second remove uevent.
bool UsbfsBoard::unplug_quietly_if_present() {
    State& s = *state_;
    {
        std::lock_guard guard(s.lock);
        if (!s.present) {
            return false;
        }
        s.present = false;
        s.claimed_by = nullptr;
        // Waiting IN URBs end with -ENODEV, or are parked in held for a held client; URBs at the
        // device are left to the device's own completions.
        for (const UrbPtr& urb : s.in_waiting) {
            s.finish(urb, -ENODEV, 0, {});
        }
        s.in_waiting.clear();
    }
    return true;
}

void UsbfsBoard::set_node_mode(mode_t mode) {
    chmod(node_in_test_bed().c_str(), mode);
}

std::string UsbfsBoard::node_in_test_bed() const {
    return test_bed_root(state_->bed) + node();
}

void UsbfsBoard::open_test_bed_to_all_users() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = test_bed_root(state_->bed);
    // All permission bits are added to the root, its directories and its sockets, so processes of
    // other users can reach the bed; errors are gathered in error and not checked.
    fs::permissions(root, fs::perms::all, fs::perm_options::add, error);
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (entry.is_directory() || entry.is_socket()) {
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add, error);
        }
    }
}

// Marks the clients of every URB waiting or at the device, so that from now on their endings park
// in held instead of being reapable.
void UsbfsBoard::hold_urb_endings() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    for (const UrbPtr& urb : s.in_waiting) {
        s.holding.insert(urb->client);
    }
    for (const UrbPtr& urb : {s.in_at_device, s.out_at_device}) {
        if (urb) {
            s.holding.insert(urb->client);
        }
    }
}

void UsbfsBoard::release_urb_endings() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    s.holding.clear();
    // Each held URB becomes reapable and counts as released until it is reaped or dropped.
    for (const UrbPtr& urb : s.held) {
        urb->released = true;
        ++s.released_unreaped;
        s.completed.push_back(urb);
    }
    s.held.clear();
}

std::size_t UsbfsBoard::released_unreaped() const {
    std::lock_guard guard(state_->lock);
    return state_->released_unreaped;
}

uint64_t UsbfsBoard::urbs_submitted() const {
    std::lock_guard guard(state_->lock);
    return state_->submitted;
}

bool UsbfsBoard::out_pending() const {
    std::lock_guard guard(state_->lock);
    return state_->out_at_device != nullptr;
}

uint64_t UsbfsBoard::urbs_reaped() const {
    std::lock_guard guard(state_->lock);
    return state_->reaped;
}

} // namespace sim
