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

// Writes.
void mb_write_control_parameters_modem(const MbRequest& rq);
void mb_write_control_parameters_device(const MbRequest& rq);
