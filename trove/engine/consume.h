// Consumption of two or more input queues through the MQ library's
// asynchronous consumers.
#pragma once

struct run_context;

// Runs the whole transfer from every queue of in_list; the run's status.
int ConsumeQueues(run_context* rc);
