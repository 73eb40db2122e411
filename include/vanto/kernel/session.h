/* Sign-in, the session and the heartbeat. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_SESSION_H_
#define VANTO_KERNEL_SESSION_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The kernel signs a user in, keeps the signed-in user's record (Vanto_GetUserData)
 * and keeps the session alive with a heartbeat. Ways to sign in:
 *
 *  - Vanto_UserLoginFromToken: with a login token or account credential the interface
 *    obtained (for example from Vanto_ExcutePhoneLogin or Vanto_ExcutePhoneBind);
 *  - Vanto_UserAutoLogin: with the session kept from the last sign-in on this machine;
 *  - Vanto_UserLoginFromNetbar: as an internet-cafe client, with the cafe's key.
 *
 * A successful account sign-in keeps the session in config/cache.json (enciphered with
 * a key bound to this machine), so the next start can sign in with
 * Vanto_UserAutoLogin; signing out clears it. A failed sign-in leaves the signed-in
 * user (if any) and the kept session as they were.
 *
 * All requests follow convention 5, with these exceptions, each stated below: some
 * input checks and edition checks answer at once on the caller's thread (the callback
 * gets the code and the function returns false), and Vanto_UserLogoutFromAccount
 * runs on the caller's thread.
 *
 * Events raised to the receivers of Vanto_RegisterMsg (vanto/kernel/events.h):
 *   1  a user signed in while nobody was signed in;
 *   2  another user signed in over the signed-in one;
 *   3  the signed-in user signed out;
 *   5  the automatic sign-in was refused: the kept session is no longer valid;
 *   6  the automatic sign-in failed (no kept session, or the service could not be
 *      reached).
 * Events 1 to 3 are raised before the request's callback runs.
 *
 * Result codes (texts through Vanto_GetMsgCodeString):
 *   65538 0x10002 "调用上报接口失败"       a heartbeat request failed
 *   65554 0x10012 "调用查询网吧数据接口失败"
 *   65555 0x10013 "调用网吧登录接口失败"
 *   65556 0x10014 "调用网吧登出接口失败"
 *   65557 0x10015 "调用账号登录接口失败"   the service could not be reached
 *   65562 0x1001A "网吧密钥格式错误"       the cafe key is missing or too short
 *   65563 0x1001B "网吧状态错误"           the cafe key is marked invalid; the cafe
 *                                        has expired (heartbeat)
 *   65564 0x1001C "查询网吧数据错误"
 *   65565 0x1001D "网吧登录失败"           refused by the service, or not in a cafe
 *   65566 0x1001E "用户账号格式错误"       empty credential, or no kept session
 *   65567 0x1001F "用户登录信息失效"       the service refused the sign-in or the
 *                                        heartbeat's session
 *   65570 0x10022 "获取不到网吧数据"       no cafe record is loaded
 *   65592 0x10038 "获取手机验证码失败"
 *   65593 0x10039 "执行手机登录失败"
 *   65594 0x1003A "执行手机绑定失败"
 *   65600 0x10040 "实名认证失败"
 *   65601 0x10041 "刷新Token失败"
 *   65608 0x10048 "网吧认证失败"           the cafe heartbeat was refused
 *   65611 0x1004B "更改用户状态失败"
 */

/* ------------------------------------------------------------ Records */

/* Vanto_GetUserData: the signed-in user (3224 bytes, packed). */
#pragma pack(push, 1)
typedef struct VantoUserData {
  int32_t kind;                 /* 1 signed in with an account; offset 0 */
  VantoChar nickName[50];       /* offset 4 */
  VantoChar userId[50];         /* offset 104 */
  VantoChar token[255];         /* the session token; offset 204 */
  VantoChar userAccount[50];    /* offset 714 */
  VantoChar headImageUrl[1024]; /* offset 814 */
  int64_t totalMinutes;         /* offset 2862 */
  int64_t noExTotalMinutes;     /* total minutes without extras; offset 2870 */
  int64_t vipMinutes;           /* offset 2878 */
  int32_t timeState;            /* 0 no time, 1 paused, 2 running; offset 2886 */
  int32_t reserved1;            /* always 0; offset 2890 */
  int32_t remainNum;            /* remaining count; offset 2894 */
  int64_t leftMinutes;          /* offset 2898 */
  VantoChar reservedText[50];   /* always empty; offset 2906 */
  int32_t freeTime;             /* offset 3006 */
  int32_t reserved2;            /* always 0; offset 3010 */
  int32_t paidCount;            /* offset 3014 */
  VantoChar expiredTime[50];    /* expiry time text; offset 3018 */
  VantoChar vipTime[50];        /* VIP time text; offset 3118 */
  uint8_t boundToMessenger;     /* offset 3218 */
  uint8_t laterMobileStart;     /* mobile time started after 2022-03-01; offset 3219 */
  int32_t reserved3;            /* always 0; offset 3220 */
} VantoUserData;

/* Vanto_GetUserNetbarInfo: the internet-cafe record (1539 bytes, packed). */
typedef struct VantoNetbarInfo {
  VantoChar netbarId[255];    /* the cafe key; offset 0 */
  VantoChar name[255];        /* the cafe's name; offset 510 */
  int32_t barCount;           /* offset 1020 */
  VantoChar overdueTime[255]; /* when the cafe's service ends; offset 1024 */
  uint8_t keyValid;           /* 0 when the service said the key is not valid; offset 1534 */
  int32_t status;             /* the cafe's state as the service gives it; offset 1535 */
} VantoNetbarInfo;

/* A heartbeat's notice for the user (2052 bytes, packed). */
typedef struct VantoHeartNotice {
  int32_t source;       /* VANTO_NOTICE_FROM_...; offset 0 */
  VantoChar text[1024]; /* "<title>|<text>", or "<text>" without a title; offset 4 */
} VantoHeartNotice;
#pragma pack(pop)

/* VantoHeartNotice.source */
#define VANTO_NOTICE_FROM_ACCOUNT 1 /* the account's heartbeat */
#define VANTO_NOTICE_FROM_NETBAR 2  /* the cafe's heartbeat */

VANTO_LAYOUT_ASSERT(sizeof(VantoUserData) == 3224, "VantoUserData is 3224 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, nickName) == 4, "nickName at 4");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, userId) == 104, "userId at 104");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, token) == 204, "token at 204");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, userAccount) == 714, "userAccount at 714");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, headImageUrl) == 814, "headImageUrl at 814");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, totalMinutes) == 2862, "totalMinutes at 2862");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, noExTotalMinutes) == 2870, "noExTotalMinutes at 2870");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, vipMinutes) == 2878, "vipMinutes at 2878");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, timeState) == 2886, "timeState at 2886");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, reserved1) == 2890, "reserved1 at 2890");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, remainNum) == 2894, "remainNum at 2894");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, leftMinutes) == 2898, "leftMinutes at 2898");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, reservedText) == 2906, "reservedText at 2906");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, freeTime) == 3006, "freeTime at 3006");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, reserved2) == 3010, "reserved2 at 3010");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, paidCount) == 3014, "paidCount at 3014");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, expiredTime) == 3018, "expiredTime at 3018");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, vipTime) == 3118, "vipTime at 3118");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, boundToMessenger) == 3218, "boundToMessenger at 3218");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, laterMobileStart) == 3219, "laterMobileStart at 3219");
VANTO_LAYOUT_ASSERT(offsetof(VantoUserData, reserved3) == 3220, "reserved3 at 3220");
VANTO_LAYOUT_ASSERT(sizeof(VantoNetbarInfo) == 1539, "VantoNetbarInfo is 1539 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoNetbarInfo, name) == 510, "name at 510");
VANTO_LAYOUT_ASSERT(offsetof(VantoNetbarInfo, barCount) == 1020, "barCount at 1020");
VANTO_LAYOUT_ASSERT(offsetof(VantoNetbarInfo, overdueTime) == 1024, "overdueTime at 1024");
VANTO_LAYOUT_ASSERT(offsetof(VantoNetbarInfo, keyValid) == 1534, "keyValid at 1534");
VANTO_LAYOUT_ASSERT(offsetof(VantoNetbarInfo, status) == 1535, "status at 1535");
VANTO_LAYOUT_ASSERT(sizeof(VantoHeartNotice) == 2052, "VantoHeartNotice is 2052 bytes");
VANTO_LAYOUT_ASSERT(offsetof(VantoHeartNotice, text) == 4, "text at 4");

/* ------------------------------------------------------------ Records to read */

/*
 * Copies the signed-in user into |data| (convention 3). False, leaving |data|
 * untouched, when |data| is null or nobody is signed in.
 */
VANTO_API bool Vanto_GetUserData(VantoUserData* data);

/*
 * Copies the internet-cafe record into |info| (convention 3). The record comes from
 * config/cache.json at Vanto_Init and is updated by Vanto_UserUpdateNetbarInfo. False,
 * leaving |info| untouched, when |info| is null or no cafe record is loaded.
 */
VANTO_API bool Vanto_GetUserNetbarInfo(VantoNetbarInfo* info);

/* ------------------------------------------------------------ Sign-in */

/*
 * Signs in with |credential|, a login token or account credential (null counts as
 * empty). |loginType| names how the interface obtained it (for example "phone"); it
 * is kept with the session and reported to the analytics service, and null or empty
 * means "token". The request carries the credential signed with the server time.
 * Codes: 0 (signed in; event 1 or 2 was raised), 0x1001E (empty credential, nothing
 * sent), 0x1001F (refused by the service), 0x10015 (the service could not be reached).
 */
VANTO_API bool Vanto_UserLoginFromToken(const void* context, const VantoChar* credential,
                                        const VantoChar* loginType, AsyncCallback callback);

/*
 * Signs in with the session kept from the last sign-in, as Vanto_UserLoginFromToken
 * does, and with the same codes (0x1001E when no session is kept). A failure also
 * raises event 5 (refused) or 6 (any other failure). Editions: a netbar monthly client
 * answers 0x10013 at once and returns false; a netbar scan client signs in as
 * Vanto_UserLoginFromNetbar does instead.
 */
VANTO_API bool Vanto_UserAutoLogin(const void* context, AsyncCallback callback);

/*
 * Signs this machine in as an internet-cafe client with the cafe key of the cafe
 * record. A key shorter than 11 characters answers 0x1001A at once (nothing is sent)
 * and a key marked invalid answers 0x1001B at once; both return false. Otherwise the
 * request checks that the machine is in a cafe (see below) and registers it with the
 * cafe service. Codes: 0, 0x10022 (no cafe record), 0x1001D (refused by the service,
 * or not in a cafe), 0x10013 (the service could not be reached).
 *
 * The cafe check: config/<netbar environment file> (default "netbarenv.json",
 * enciphered with the configuration key like the other files of config/) lists
 * absolute paths under "markers", for example the files a cafe's management agent
 * installs; the machine is in a cafe when one of them exists. Without the file, or
 * when none exists, the sign-in is refused.
 */
VANTO_API bool Vanto_UserLoginFromNetbar(const void* context, AsyncCallback callback);

/*
 * Tells the cafe service that this machine leaves the cafe. Codes: 0, 0x10022 (no cafe
 * record), 0x10014 (the service could not be reached or refused).
 */
VANTO_API bool Vanto_UserLogoutFromNetbar(const void* context, AsyncCallback callback);

/*
 * Signs the user out on the caller's thread: clears the user's record and the kept
 * session, raises event 3 when a user was signed in, then calls back with 0 and
 * returns true. Netbar client editions do not sign accounts out: the callback gets
 * 0x10014 and the result is false. The heartbeat keeps running (without its account
 * part) until Vanto_UnInit.
 */
VANTO_API bool Vanto_UserLogoutFromAccount(const void* context, AsyncCallback callback);

/* Vanto_UserLogoutFromNetbar in netbar client editions, Vanto_UserLogoutFromAccount otherwise. */
VANTO_API bool Vanto_UserLogout(const void* context, AsyncCallback callback);

/*
 * Asks the cafe service about the cafe key and updates the cafe record (kept in
 * config/cache.json). |reserved| is accepted for the interface's sake and not sent.
 * Codes: 0, 0x1001A (no usable cafe key), 0x1001C (the service refused the key; the
 * record's keyValid becomes 0), 0x10012 (the service could not be reached).
 */
VANTO_API bool Vanto_UserUpdateNetbarInfo(const void* context, int reserved,
                                          AsyncCallback callback);

/* ------------------------------------------------------------ Phone and identity */

/*
 * The phone requests. On failure the callback's data pointer is the service's message
 * (const VantoChar*, at most 1023 characters, valid during the call; empty text when
 * the service gave none or was not reached).
 */

/*
 * Sends a sign-in code by SMS to |phone|; |ticket| and |randomText| are the answer of
 * the captcha the interface showed. Codes: 0, 0x10038.
 */
VANTO_API bool Vanto_GetPhoneCode(const void* context, const VantoChar* phone,
                                  const VantoChar* ticket, const VantoChar* randomText,
                                  AsyncCallback callback);

/*
 * Exchanges |phone| and its SMS |code| for a login token. On code 0 the data pointer is
 * the login token (const VantoChar*), to be handed to Vanto_UserLoginFromToken.
 * Codes: 0, 0x10039.
 */
VANTO_API bool Vanto_ExcutePhoneLogin(const void* context, const VantoChar* phone,
                                      const VantoChar* code, AsyncCallback callback);

/* Sends a code by SMS for binding |phone| to the signed-in account. Codes: 0, 0x1003A. */
VANTO_API bool Vanto_GetBindPhoneCode(const void* context, const VantoChar* phone,
                                      AsyncCallback callback);

/*
 * Binds |phone| to the signed-in account with its SMS |code|. On code 0 the data pointer
 * is a new login token (const VantoChar*, at most 1023 characters) for
 * Vanto_UserLoginFromToken. Codes: 0, 0x1003A.
 */
VANTO_API bool Vanto_ExcutePhoneBind(const void* context, const VantoChar* phone,
                                     const VantoChar* code, AsyncCallback callback);

/*
 * Submits the signed-in user's real name and identity-card number. Codes: 0, 0x10040
 * (with the service's message as data pointer, as for the phone requests).
 */
VANTO_API bool Vanto_DoRealNameAuthentication(const void* context, const VantoChar* realName,
                                              const VantoChar* cardNumber, AsyncCallback callback);

/* Whether the signed-in user has passed the real-name check. Codes: 0 (passed), 0x10040. */
VANTO_API bool Vanto_QueryRealNameAuthentication(const void* context, AsyncCallback callback);

/* ------------------------------------------------------------ Heartbeat */

/*
 * Heartbeat codes: 0, or the first failure in this order: the account's heartbeat
 * (0x1001F when the service refused the session, 0x10002 when it could not be reached),
 * then the cafe's (0x1001B when the cafe has expired, 0x10048 when it was refused,
 * 0x10002 when it could not be reached). A beat refreshes the user's time balance in
 * Vanto_GetUserData and the server clock; a failed beat changes neither. When the
 * answer carries a notice for the user (the account's first, else the cafe's), the
 * data pointer is a const VantoHeartNotice* valid during the call; otherwise it is null.
 */

/*
 * Starts the heartbeat: one beat a minute, the first a minute after this call, each
 * followed by one call of the callback. It runs until Vanto_UnInit, which ends it at
 * once without a further callback (also when it has not started yet); signing out
 * only leaves out the account's part. Calling it again starts a second heartbeat.
 */
VANTO_API bool Vanto_UserHeartMonitor(const void* context, AsyncCallback callback);

/* One beat now; the callback is called once. */
VANTO_API bool Vanto_UserHeartMonitorEx(const void* context, AsyncCallback callback);

/* Asks the service to renew the session token. Codes: 0, 0x10041. */
VANTO_API bool Vanto_RefreshToken(const void* context, AsyncCallback callback);

/*
 * Pauses (|state| 1) or resumes (|state| 0) the signed-in user's time; the next beat
 * brings the new balance. Codes: 0, 0x1004B.
 */
VANTO_API bool Vanto_ChangeUserTime(const void* context, int state, AsyncCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_SESSION_H_ */
