/* Client identity. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_IDENTITY_H_
#define VANTO_KERNEL_IDENTITY_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * What the installation is, as read by Vanto_Init from the installer's files in
 * config/ (client.txt, client.bin or client.json, and vid_hash.txt) and from
 * verinfo.json in the base directory. Before Vanto_Init the numbers are 0, the
 * texts empty and the tests below false.
 *
 * Client types: 1 personal edition, 2 netbar edition, 3 studio edition (any
 * other stored value counts as 1). The addition field picks the variant of a
 * netbar or studio edition: 1 the monthly-package variant ("BaoYue"), any
 * other value the scan-code variant ("SaoMa").
 */

/* The client type: 1, 2 or 3 after Vanto_Init. */
VANTO_API int Vanto_GetClientType(void);

/* The addition field: 1 for the monthly-package variant. */
VANTO_API int Vanto_GetClientAdditionField(void);

/*
 * The client's identity text for the services (string getter, convention 2):
 * standard Base64 of "<adapter address>_<disk serial>_<installation id>". The
 * adapter address is upper-case hex without separators (the default-route
 * adapter's, else the first adapter's that has one); either hardware part may
 * be empty. The installation id is generated once per machine and kept in
 * config/client.txt. The text is fixed for the process once Vanto_Init has run.
 */
VANTO_API void Vanto_GetClientGUID(VantoChar* buffer, unsigned capacity);

/* The distribution channel (string getter); "PV00001" when the files name none. */
VANTO_API void Vanto_GetClientChannelNumber(VantoChar* buffer, unsigned capacity);

/*
 * The client version (string getter): "file_ver" of verinfo.json when it gives
 * one, otherwise the file version of the client executable named to Vanto_Init
 * (or of the host executable), with spaces removed and commas turned into dots
 * ("1, 0, 2, 3" gives "1.0.2.3"); "0.0.0.0" when the executable records none.
 * On Linux a program's file version is the first line of the text file
 * "<program>.version" beside it.
 */
VANTO_API void Vanto_GetClientVersion(VantoChar* buffer, unsigned capacity);

/*
 * As Vanto_GetClientVersion, with "_beta" appended when the version is not
 * empty and verinfo.json marks the release as gray ("file_gray": true).
 */
VANTO_API void Vanto_GetClientVersionEx(VantoChar* buffer, unsigned capacity);

/* True for the personal edition (type 1). */
VANTO_API bool Vanto_IsPersonalVersionClientVersion(void);

/* True for the netbar edition's monthly-package variant (type 2, addition 1). */
VANTO_API bool Vanto_IsNetBarBaoYueClientVersion(void);

/* True for the netbar edition's scan-code variant (type 2, addition not 1). */
VANTO_API bool Vanto_IsNetBarSaoMaClientVersion(void);

/* True for the studio edition's monthly-package variant (type 3, addition 1). */
VANTO_API bool Vanto_IsStudioBaoYueClientVersion(void);

/* True for the studio edition's scan-code variant (type 3, addition not 1). */
VANTO_API bool Vanto_IsStudioSaoMaClientVersion(void);

/*
 * True once a netbar sign-in switched this monthly-package client to scan-code
 * sign-in for the rest of the process; false at start.
 */
VANTO_API bool Vanto_IsBaoYueSwitchToSaoMaClientVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_IDENTITY_H_ */
