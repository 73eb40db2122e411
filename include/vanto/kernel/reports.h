/* Reports to the analytics service. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_REPORTS_H_
#define VANTO_KERNEL_REPORTS_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The kernel reports what happens on the client to the analytics service; the
 * interface adds reports of its own through the three requests below (convention 5).
 * The service is never asked for anything: apart from Vanto_Report2, the answer is not
 * examined, and a report that does not arrive is dropped without a retry. Each request
 * body is one line of JSON (UTF-8).
 */

/*
 * Posts {"type": <type>, "context": <text>} to "/api/v1/data". |text| is sent as a
 * string member, not as nested JSON, and the member is left out when |text| is null
 * or empty; a null |type| is sent as "". The callback gets 0 and a null data pointer
 * once the report was posted, whatever the service answered.
 */
VANTO_API bool Vanto_ReportSensorsData(const void* context, const VantoChar* type,
                                       const VantoChar* text, AsyncCallback callback);

/*
 * Posts {"type": <type>, "info": <info>} to "/api/v1/send/data_send", where <info> is
 * a string holding the JSON text of {"user_id", "netbar_id", "guid", "ct", "cn", "af",
 * "cv", "tm"}: the signed-in user's id (empty when nobody is signed in), the cafe key,
 * the installation id, the client type (number), the channel, the addition field
 * (number), the client version and the time in seconds since 1970-01-01 UTC (number).
 * A null |type| is sent as "". The callback gets 0, or 65537 when the request could
 * not be queued, and in both cases a data pointer to the type text (UTF-16, valid
 * during the call).
 */
VANTO_API bool Vanto_Report(const void* context, const VantoChar* type, AsyncCallback callback);

/*
 * The client start report: posts {"guid", "client_type", "channel_number", "ct",
 * "cn", "af", "cv", "com_name": "", "uuid": ""} to "/api/v1/send/start". The callback
 * gets 0 when the service accepted it, otherwise 65538 (0x10002, "调用上报接口失败"),
 * and a null data pointer.
 */
VANTO_API bool Vanto_Report2(const void* context, AsyncCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_REPORTS_H_ */
