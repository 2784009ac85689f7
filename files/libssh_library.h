#pragma once
// libssh, opened with the first SSH connection rather than linked at start: it brings libcrypto
// and Kerberos along (some 2.5 MB a window of local projects never uses). The headers give the
// types; the functions are looked up in the library of the same ABI version, so a struct's layout
// always matches the code that uses it.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QString>

namespace hd::ssh {

// Every libssh function the connections and the SFTP requests call.
#define HD_LIBSSH_FUNCTIONS(X)                                                                               \
    X(sftp_async_read)                                                                                       \
    X(sftp_async_read_begin)                                                                                 \
    X(sftp_attributes_free)                                                                                  \
    X(sftp_canonicalize_path)                                                                                \
    X(sftp_chmod)                                                                                            \
    X(sftp_close)                                                                                            \
    X(sftp_closedir)                                                                                         \
    X(sftp_dir_eof)                                                                                          \
    X(sftp_extension_supported)                                                                              \
    X(sftp_free)                                                                                             \
    X(sftp_fstat)                                                                                            \
    X(sftp_fsync)                                                                                            \
    X(sftp_get_error)                                                                                        \
    X(sftp_init)                                                                                             \
    X(sftp_lstat)                                                                                            \
    X(sftp_mkdir)                                                                                            \
    X(sftp_new)                                                                                              \
    X(sftp_open)                                                                                             \
    X(sftp_opendir)                                                                                          \
    X(sftp_read)                                                                                             \
    X(sftp_readdir)                                                                                          \
    X(sftp_rename)                                                                                           \
    X(sftp_seek64)                                                                                           \
    X(sftp_stat)                                                                                             \
    X(sftp_unlink)                                                                                           \
    X(sftp_write)                                                                                            \
    X(ssh_channel_read_timeout)                                                                              \
    X(ssh_channel_write)                                                                                     \
    X(ssh_clean_pubkey_hash)                                                                                 \
    X(ssh_connect)                                                                                           \
    X(ssh_disconnect)                                                                                        \
    X(ssh_free)                                                                                              \
    X(ssh_get_error)                                                                                         \
    X(ssh_get_fingerprint_hash)                                                                              \
    X(ssh_get_publickey_hash)                                                                                \
    X(ssh_get_server_publickey)                                                                              \
    X(ssh_is_connected)                                                                                      \
    X(ssh_key_free)                                                                                          \
    X(ssh_new)                                                                                               \
    X(ssh_options_set)                                                                                       \
    X(ssh_pki_import_privkey_file)                                                                           \
    X(ssh_pki_import_pubkey_file)                                                                            \
    X(ssh_session_export_known_hosts_entry)                                                                  \
    X(ssh_session_is_known_server)                                                                           \
    X(ssh_string_free_char)                                                                                  \
    X(ssh_userauth_agent)                                                                                    \
    X(ssh_userauth_kbdint)                                                                                   \
    X(ssh_userauth_kbdint_getnprompts)                                                                       \
    X(ssh_userauth_kbdint_getprompt)                                                                         \
    X(ssh_userauth_kbdint_setanswer)                                                                         \
    X(ssh_userauth_list)                                                                                     \
    X(ssh_userauth_none)                                                                                     \
    X(ssh_userauth_password)                                                                                 \
    X(ssh_userauth_publickey)                                                                                \
    X(ssh_userauth_try_publickey)

struct LibSsh {
#define HD_LIBSSH_SLOT(name) decltype(&::name) name = nullptr;
    HD_LIBSSH_FUNCTIONS(HD_LIBSSH_SLOT)
#undef HD_LIBSSH_SLOT
};

// The library's functions, opening it on the first call (from any thread, once); nullptr when it
// or one of its functions is missing, and then on every later call too.
const LibSsh* libssh();
// libssh() once it has been opened, for code that only runs on a connection made through it.
const LibSsh& ssh_api();
// Why it could not be opened ("" while it could, or was not tried yet).
QString libssh_failure();
// Whether it has been opened, without opening it.
bool libssh_loaded();

} // namespace hd::ssh
