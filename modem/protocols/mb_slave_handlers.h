// Handlers of the host request tables, each in its modem and device form.
#pragma once

#include "protocols/mb_slave_internal.h"

// Reads.
void mb_answer_read_control_parameters_modem(const MbRequest& rq);
void mb_answer_read_control_parameters_device(const MbRequest& rq);
void mb_answer_read_versions_modem(const MbRequest& rq);
void mb_answer_read_versions_device(const MbRequest& rq);
void mb_answer_read_versions_and_id_modem(const MbRequest& rq);
void mb_answer_read_versions_and_id_device(const MbRequest& rq);
// Oscilloscope: trace parts of a device under the codes the predicate accepts, the
// self-oscillogram request; a request for the modem itself gets no answer.
bool mb_slave_is_oscill_trace_code(uint16_t code);
void mb_answer_no_answer(const MbRequest& rq);
void mb_answer_read_ultrasound_rcv_data_router(const MbRequest& rq);
void mb_answer_read_ultrasound_selfrcv_data_router(const MbRequest& rq);

// Writes.
void mb_write_control_parameters_modem(const MbRequest& rq);
void mb_write_control_parameters_device(const MbRequest& rq);
