	#	include	<QLabel>
