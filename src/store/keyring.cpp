#include "store/keyring.h"

#include "text/encoding.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace dovrane::keyring {

namespace {

constexpr char serviceName[] = "org.freedesktop.secrets";
constexpr char lockedErrorName[] = "org.freedesktop.Secret.Error.IsLocked";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ObjectListFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Cancels its cancellable when the time is up, from a thread of its own:
// libsecret's synchronous calls wait in a loop of their own, where no timer
// of ours can run.
class Deadline final {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new())
        , watch_([this, limit] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_for(lock, limit, [this] { return done_; }))
                g_cancellable_cancel(cancellable_.get());
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watch_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool passed() const { return g_cancellable_is_cancelled(cancellable_.get()); }

private:
    Object<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watch_;
};

const SecretSchema& keySchema()
{
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = schemaName;
        // The schema's name is one of the attributes (xdg:schema) and is
        // matched too.
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[2] = {fingerprintAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[3] = {addedAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return schema;
}

// The attributes every account key item has; a search with them finds all.
Attributes keyAttributes()
{
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("application"),
                        const_cast<char*>(applicationAttribute));
    g_hash_table_insert(attributes.get(), const_cast<char*>("kind"), const_cast<char*>(kindAttribute));
    return attributes;
}

// The session bus as GDBus finds it, without its last resort: starting a bus
// for an X display, which a keyring lookup must never do.
std::string sessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path bus = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (std::filesystem::is_socket(bus, error)) {
            std::unique_ptr<gchar, decltype(&g_free)> escaped(g_dbus_address_escape_value(bus.c_str()),
                                                              g_free);
            return std::string("unix:path=") + escaped.get();
        }
    }
    return {};
}

std::string describe(const GError* error)
{
    // The remote error's name says nothing to a user; its text does.
    std::unique_ptr<GError, ErrorFree> copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    return utf8ToGbk(copy->message ? copy->message : "");
}

Answer classify(const GError* error, const Deadline& deadline)
{
    if (deadline.passed() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
        return Answer::noAnswer;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return Answer::locked;
    if (g_dbus_error_is_remote_error(error)) {
        std::unique_ptr<gchar, decltype(&g_free)> name(g_dbus_error_get_remote_error(error), g_free);
        if (name && std::string_view(name.get()) == lockedErrorName)
            return Answer::locked;
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return Answer::noService;
    return Answer::refused;
}

Result failure(const GError* error, const Deadline& deadline)
{
    const Answer answer = classify(error, deadline);
    if (answer == Answer::noAnswer)
        return {answer, "Secret Service 没有应答"};
    return {answer, describe(error)};
}

// The Secret Service's proxy. libsecret puts it on the process's shared
// session bus connection (GDBus keeps that one while anything uses it and
// makes a new one afterwards, from the environment of the moment).
struct Session {
    Object<SecretService> service;
};

// The unique bus name of the Secret Service running on the session bus,
// asked on a connection of our own: a bus that is not there or does not
// answer costs no more than the time limit, and a service that is not running
// is not started by the asking.
Result serviceRunning(const Deadline& deadline, std::string& owner)
{
    const std::string address = sessionBusAddress();
    if (address.empty())
        return {Answer::noService, "没有会话总线"};
    GError* raw = nullptr;
    const Object<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), &raw));
    if (!bus) {
        Error error(raw);
        if (deadline.passed())
            return {Answer::noAnswer, "会话总线没有应答"};
        return {Answer::noService, "无法连接会话总线：" + describe(error.get())};
    }
    std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", serviceName),
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                                    deadline.cancellable(), &raw),
        g_variant_unref);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply) {
        Error error(raw);
        const Result failed = failure(error.get(), deadline);
        if (failed.answer == Answer::noService || failed.answer == Answer::refused)
            return {Answer::noService, "会话总线上没有 Secret Service（桌面密钥环）"};
        return failed;
    }
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(&s)", &name);
    owner = name ? name : "";
    if (owner.empty())
        return {Answer::noService, "会话总线上没有 Secret Service（桌面密钥环）"};
    return {Answer::done, {}};
}

Result open(Session& session, const Deadline& deadline, const Limits& limits)
{
    std::string owner;
    if (Result running = serviceRunning(deadline, owner); running.answer != Answer::done)
        return running;
    if (limits.afterServiceFound)
        limits.afterServiceFound();
    // Every call goes to the unique name of the service found running: the
    // bus never starts a program for a unique name, so a service that has
    // gone meanwhile is not started again by our calls (it would come up
    // locked, with nobody there to unlock it).
    GError* raw = nullptr;
    session.service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, owner.c_str(), SECRET_SERVICE_NONE,
                                                   deadline.cancellable(), &raw));
    if (!session.service) {
        Error error(raw);
        return failure(error.get(), deadline);
    }
    // A session bus that goes away (the desktop session ends) must not end
    // the program with it, as GDBus does to the users of its shared connection.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(session.service.get())),
                                        FALSE);
    return {Answer::done, {}};
}

// Unlocks items or a collection; the service may ask the user for the
// keyring's password, which has its own, longer time limit.
bool unlock(const Session& session, GList* objects, const Limits& limits)
{
    const Deadline deadline(limits.unlockPrompt);
    GList* unlocked = nullptr;
    GError* raw = nullptr;
    const gint count =
        secret_service_unlock_sync(session.service.get(), objects, deadline.cancellable(), &unlocked, &raw);
    ObjectList done(unlocked);
    Error error(raw);
    return count > 0 && !error;
}

std::string attributeOf(SecretItem* item, const char* name)
{
    Attributes attributes(secret_item_get_attributes(item));
    if (!attributes)
        return {};
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name));
    return value ? value : "";
}

} // namespace

KeyItem::~KeyItem()
{
    // The secret was a copy of a key; it goes with the item.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
}

Lookup findKeyItems(const Limits& limits)
{
    Lookup lookup;
    Session session;
    ObjectList items;
    {
        const Deadline deadline(limits.answer);
        if (const Result opened = open(session, deadline, limits); opened.answer != Answer::done) {
            lookup.answer = opened.answer;
            lookup.detail = opened.detail;
            return lookup;
        }
        GError* raw = nullptr;
        const Attributes attributes = keyAttributes();
        items.reset(secret_service_search_sync(session.service.get(), &keySchema(), attributes.get(),
                                               SECRET_SEARCH_ALL, deadline.cancellable(), &raw));
        if (raw) {
            Error error(raw);
            const Result failed = failure(error.get(), deadline);
            lookup.answer = failed.answer;
            lookup.detail = failed.detail;
            return lookup;
        }
    }
    if (!items) {
        lookup.answer = Answer::notFound;
        return lookup;
    }

    // The locked ones are unlocked together: one password prompt at most.
    GList* locked = nullptr;
    for (GList* each = items.get(); each; each = each->next) {
        if (secret_item_get_locked(SECRET_ITEM(each->data)))
            locked = g_list_prepend(locked, each->data);
    }
    bool anyLocked = locked != nullptr;
    if (locked) {
        if (unlock(session, locked, limits)) {
            for (GList* each = locked; each; each = each->next)
                secret_item_refresh(SECRET_ITEM(each->data));
        }
        g_list_free(locked);
    }
    GList* readable = nullptr;
    for (GList* each = items.get(); each; each = each->next) {
        if (!secret_item_get_locked(SECRET_ITEM(each->data)))
            readable = g_list_prepend(readable, each->data);
    }
    if (!readable) {
        lookup.answer = anyLocked ? Answer::locked : Answer::notFound;
        lookup.detail = "桌面密钥环已锁定";
        return lookup;
    }
    {
        const Deadline deadline(limits.answer);
        GError* raw = nullptr;
        const gboolean loaded = secret_item_load_secrets_sync(readable, deadline.cancellable(), &raw);
        if (!loaded || raw) {
            g_list_free(readable);
            Error error(raw);
            const Result failed =
                error ? failure(error.get(), deadline) : Result{Answer::refused, "读不到密钥环中的密钥"};
            lookup.answer = failed.answer;
            lookup.detail = failed.detail;
            return lookup;
        }
    }
    for (GList* each = readable; each; each = each->next) {
        SecretItem* item = SECRET_ITEM(each->data);
        const Value value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        KeyItem found;
        found.secret.assign(bytes, length);
        found.fingerprint = attributeOf(item, fingerprintAttribute);
        const std::string added = attributeOf(item, addedAttribute);
        found.added = added.empty() ? 0 : std::strtoll(added.c_str(), nullptr, 10);
        lookup.items.push_back(std::move(found));
    }
    g_list_free(readable);
    if (lookup.items.empty()) {
        lookup.answer = Answer::locked;
        lookup.detail = "桌面密钥环已锁定";
        return lookup;
    }
    lookup.answer = Answer::done;
    return lookup;
}

Result storeKeyItem(std::string_view secret, std::string_view fingerprint, std::int64_t addedMillis,
                    const Limits& limits)
{
    Session session;
    Object<SecretCollection> collection;
    {
        const Deadline deadline(limits.answer);
        if (Result opened = open(session, deadline, limits); opened.answer != Answer::done)
            return opened;
        GError* raw = nullptr;
        collection.reset(secret_collection_for_alias_sync(session.service.get(), SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, deadline.cancellable(),
                                                          &raw));
        if (raw) {
            Error error(raw);
            return failure(error.get(), deadline);
        }
    }
    // Without a default collection the service makes one as it stores.
    if (collection && secret_collection_get_locked(collection.get())) {
        GList objects{collection.get(), nullptr, nullptr};
        if (!unlock(session, &objects, limits))
            return {Answer::locked, "桌面密钥环已锁定"};
    }

    const Deadline deadline(limits.answer);
    const Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // The service replaces an item whose attributes include all of these:
    // with the fingerprint among them, only the item of this same key.
    Attributes attributes = keyAttributes();
    const std::string fingerprintText(fingerprint);
    const std::string addedText = std::to_string(addedMillis);
    g_hash_table_insert(attributes.get(), const_cast<char*>(fingerprintAttribute),
                        const_cast<char*>(fingerprintText.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(addedAttribute), const_cast<char*>(addedText.c_str()));
    GError* raw = nullptr;
    if (!secret_service_store_sync(session.service.get(), &keySchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, itemLabelUtf8, value.get(),
                                   deadline.cancellable(), &raw)) {
        Error error(raw);
        if (!error)
            return {Answer::refused, "密钥环没有保存密钥"};
        return failure(error.get(), deadline);
    }
    return {Answer::done, {}};
}

Result removeKeyItems(const Limits& limits)
{
    Session session;
    const Deadline deadline(limits.answer);
    if (Result opened = open(session, deadline, limits); opened.answer != Answer::done)
        return opened;
    GError* raw = nullptr;
    const Attributes attributes = keyAttributes();
    const gboolean removed = secret_service_clear_sync(session.service.get(), &keySchema(), attributes.get(),
                                                       deadline.cancellable(), &raw);
    if (raw) {
        Error error(raw);
        return failure(error.get(), deadline);
    }
    return {removed ? Answer::done : Answer::notFound, {}};
}

} // namespace dovrane::keyring
