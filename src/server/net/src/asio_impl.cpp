// The compiled parts of Boost.Asio and Boost.Beast, built once for the whole program
// (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION are set for every
// user of lumora_server_net).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
